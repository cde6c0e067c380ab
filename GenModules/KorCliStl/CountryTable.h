/*
 * Compares zero-terminated single-byte text by a table that Load fills, and by plain byte order
 * until then. Copies are deep, because each object frees its own entries and text. HasEntries
 * tells which of the two orders is in force.
 */
#pragma once
// The server's collation table: one 4-byte entry per byte value, loaded from
// the server parameter "country_table".
#include <cstdint>

class CountryTable {
public:
    explicit CountryTable(int unused = 0);
    CountryTable(const CountryTable& other);
    CountryTable& operator=(const CountryTable& other);
    ~CountryTable();

    void Load(const char* text, uint32_t length);
    static void ReadLine(const char* text, uint32_t length, uint32_t& position, char* line);
    void SetIgnoreCase();

    int StrNCmp(const char* a, const char* b, uint32_t n) const;
    int16_t Compare(const char* a, const char* b, uint32_t n) const;
    int16_t CompareChar(char c1, char c2) const;
    char NextChar(char c) const;
    static void FoldAccents(char* text);

    bool HasEntries() const { return entries_ != nullptr; }
    const char* Text() const { return text_; }
    uint32_t TextLength() const { return textLength_; }

    // Bytes of one entry.
    enum { kReplacement = 0, kPrimary = 1, kSecond = 2, kWeight = 3 };
    // ReadLine's buffer needs one byte more than this for the zero, as in Load.
    static constexpr uint32_t kMaxLine = 255;

private:
    int W1(unsigned char c) const;
    int W2(unsigned char c) const;
    int W3(unsigned char c) const;

    unsigned char* entries_ = nullptr;   // 256 * 4 bytes, or null
    // Does not count the zero byte that Load puts after the text.
    uint32_t textLength_ = 0;
    char* text_ = nullptr;
};
