/*
 * Rotates the bits of each byte by an amount taken from a repeating key, and undoes it. SetKey
 * holds a private copy of the key, StepsAt turns one key character into a bit count, and Scramble
 * and Unscramble rotate in opposite directions, so they cancel out only with the same key and the
 * same starting byte. SiteScrambleKey finds the key text for a site.
 */
#include "Scrambler.h"

#include "schema_scramblekey.h"
#include "winapi/registry.h"

#include <cstring>
#include <new>

Scrambler::Scrambler() { SetKey(static_cast<int16_t>(std::strlen(DefaultKey())), DefaultKey()); }

Scrambler::Scrambler(int16_t length, const char* k) { SetKey(length, k); }

Scrambler::~Scrambler() { delete[] key; }

const char* Scrambler::DefaultKey() { return RDZ_DEFAULT_SCRAMBLE_KEY; }

int32_t Scrambler::SetKey(int16_t length, const char* k)
{
    // The old key goes before k is read, so k must not point into it.
    delete[] key;
    key = nullptr;
    keyLength = 0;
    if (length < 0)
        length = 0;
    key = new (std::nothrow) char[static_cast<size_t>(length) + 1];
    if (!key)
        return 10016;
    int16_t i = 0;
    // A k shorter than length is padded with zeros that still count in keyLength; StepsAt gives 0
    // for them, so their bytes stay unchanged.
    for (; k && i < length && k[i]; ++i)
        key[i] = k[i];
    for (; i <= length; ++i)
        key[i] = '\0';
    keyLength = length;
    return 0;
}

unsigned Scrambler::StepsAt(uint32_t i) const
{
    // The callers have checked that keyLength is above 0, which the modulo needs. Character '3'
    // gives 3, '8' gives 0 and '9' gives 1.
    int16_t d = static_cast<int16_t>(static_cast<signed char>(key[i % static_cast<uint32_t>(keyLength)]) - 48);
    return d <= 0 ? 0u : static_cast<unsigned>(d) % 8u;
}

void Scrambler::Scramble(uint32_t length, uint8_t* bytes) const
{
    if (!key || keyLength <= 0 || !bytes)
        return;
    for (uint32_t i = 0; i < length; ++i) {
        unsigned n = StepsAt(i);
        // With n = 3, 0x41 becomes 0x08 | 0x20 = 0x28; Unscramble turns 0x28 back into 0x40 | 0x01
        // = 0x41.
        if (n)
            bytes[i] = static_cast<uint8_t>((bytes[i] >> n) | (bytes[i] << (8 - n)));
    }
}

void Scrambler::Unscramble(uint32_t length, uint8_t* bytes) const
{
    if (!key || keyLength <= 0 || !bytes)
        return;
    for (uint32_t i = 0; i < length; ++i) {
        unsigned n = StepsAt(i);
        if (n)
            bytes[i] = static_cast<uint8_t>((bytes[i] << n) | (bytes[i] >> (8 - n)));
    }
}

bool SiteScrambleKey(std::string& out)
{
    using namespace winapi;
    // Set first, so out holds the built-in key on each early return, including those that return
    // false.
    out = Scrambler::DefaultKey();
    HKEY k = nullptr;
    LSTATUS opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\zudavedezor", 0, KEY_READ, &k);
    if (opened == 2)
        return true;   // no settings at all: the built-in key
    if (opened != 0)
        return false;
    char buffer[260];
    std::memset(buffer, 0, sizeof buffer);
    DWORD type = 0;
    DWORD size = sizeof buffer;
    LSTATUS status = RegQueryValueExA(k, "scramblekey", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(k);
    if (status == 2)
        return true;
    if (status != 0 || type != REG_SZ)
        return false;
    // Registry text may lack its terminator, so the search stops at the size read.
    size_t length = strnlen(buffer, size);
    if (length == 0 || length > 255)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (buffer[i] < '0' || buffer[i] > '9')
            return false;
    out.assign(buffer, length);
    return true;
}
