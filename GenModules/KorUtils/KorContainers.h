// Argument lists and thin wrappers over the standard containers.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

// Thrown through these two so that the templates need not see the exception
// classes (which in turn hold a StrVector).
[[noreturn]] void ThrowKoVectorExcept();
[[noreturn]] void ThrowKoMapExcept();

// Digits of a value in a radix 2..36, lower-case letters; a minus sign only
// in radix 10, any other radix shows the bit pattern as unsigned. An invalid
// radix gives an empty text.
namespace korutils {
std::string ULongToString(uint32_t value, int16_t radix = 10);
std::string Int64ToString(int64_t value, int16_t radix = 10);
std::string UInt64ToString(uint64_t value, int16_t radix = 10);
}  // namespace korutils

template <class T>
class KoVector : public std::vector<T> {
public:
    using std::vector<T>::vector;
    KoVector() = default;

    T& At(std::size_t index)
    {
        if (index >= this->size())
            ThrowKoVectorExcept();
        return (*this)[index];
    }
    const T& At(std::size_t index) const
    {
        if (index >= this->size())
            ThrowKoVectorExcept();
        return (*this)[index];
    }

    KoVector& Add(const T& element)
    {
        this->push_back(element);
        return *this;
    }

    void Assign(const T& element)
    {
        T copy(element);  // the element may live in this vector
        this->clear();
        this->push_back(std::move(copy));
    }

    void AddAll(const KoVector* other)
    {
        if (other == nullptr)
            return;
        if (other == this) {
            const std::vector<T> copy(*other);
            this->insert(this->end(), copy.begin(), copy.end());
            return;
        }
        this->insert(this->end(), other->begin(), other->end());
    }
};

template <class Key, class Value>
class KoMap : public std::map<Key, Value> {
public:
    using Base = std::map<Key, Value>;
    using Base::Base;
    KoMap() = default;

    Value& Get(const Key& key)
    {
        auto it = this->find(key);
        if (it == this->end())
            ThrowKoMapExcept();
        return it->second;
    }
    const Value& Get(const Key& key) const
    {
        auto it = this->find(key);
        if (it == this->end())
            ThrowKoMapExcept();
        return it->second;
    }

    // False (and the old value kept) when the key is present.
    bool Add(const Key& key, const Value& value) { return this->try_emplace(key, value).second; }

    // The position comes from a find of this map; end() is a miss and does nothing.
    void Remove(typename Base::const_iterator position)
    {
        if (position != this->cend())
            this->erase(position);
    }
};

template <class T>
class KoSet : public std::set<T> {
public:
    using Base = std::set<T>;
    using Base::Base;
    KoSet() = default;

    bool Contains(const T& value) const { return this->find(value) != this->end(); }

    KoSet& Add(const T& value)
    {
        this->insert(value);
        return *this;
    }
    KoSet& Remove(const T& value)
    {
        this->erase(value);
        return *this;
    }
    KoSet& AddAll(const KoSet& other)
    {
        if (&other == this)
            return *this;  // nothing to add
        this->insert(other.begin(), other.end());
        return *this;
    }
    KoSet& RemoveAll(const KoSet& other)
    {
        if (&other == this) {
            this->clear();
            return *this;
        }
        for (const T& v : other)
            this->erase(v);
        return *this;
    }
};

// The argument list of the exceptions: texts, and numbers written in decimal.
class StrVector : public KoVector<std::string> {
public:
    StrVector() = default;
    explicit StrVector(const std::string& text);
    explicit StrVector(const char* text);
    explicit StrVector(int32_t value);
    explicit StrVector(uint32_t value);
    explicit StrVector(double value);
    StrVector(const StrVector&) = default;
    StrVector(StrVector&&) = default;
    StrVector& operator=(const StrVector&) = default;
    StrVector& operator=(StrVector&&) = default;
    virtual ~StrVector();

    StrVector& operator<<(const std::string& text);
    StrVector& operator<<(const char* text);  // null appends an empty text
    StrVector& operator<<(char c);            // char 0 appends an empty text
    StrVector& operator<<(short value);
    StrVector& operator<<(int value);
    StrVector& operator<<(unsigned short value);
    StrVector& operator<<(unsigned int value);
    StrVector& operator<<(int64_t value);
    StrVector& operator<<(uint64_t value);
    StrVector& operator<<(double value);
    StrVector& operator<<(float value);

    // Other 64-bit integer types of the platform take the 64-bit forms.
    template <std::integral T>
        requires(sizeof(T) == 8 && !std::same_as<T, int64_t> && !std::same_as<T, uint64_t>)
    StrVector& operator<<(T value)
    {
        if constexpr (std::is_signed_v<T>)
            return *this << static_cast<int64_t>(value);
        else
            return *this << static_cast<uint64_t>(value);
    }
};
