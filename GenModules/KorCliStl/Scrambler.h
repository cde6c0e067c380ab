#pragma once
// The byte rotation that keeps user names and passwords of table "dbuser"
// from being plain text: byte i is rotated by the digit key[i mod length].
// An encoding shared with the tool that writes the table, not protection.
#include <cstdint>
#include <string>

class Scrambler {
public:
    Scrambler();   // the built-in key
    Scrambler(int16_t length, const char* key);
    ~Scrambler();
    Scrambler(const Scrambler&) = delete;
    Scrambler& operator=(const Scrambler&) = delete;

    // 0, or 10016 when the key cannot be held (then nothing is scrambled).
    int32_t SetKey(int16_t length, const char* key);
    void Scramble(uint32_t length, uint8_t* bytes) const;
    void Unscramble(uint32_t length, uint8_t* bytes) const;

    // The built-in key of the program.
    static const char* DefaultKey();

private:
    // Bits the key character of position i rotates by, 0..7.
    unsigned StepsAt(uint32_t i) const;

    char* key = nullptr;
    int16_t keyLength = 0;
};

// The key of a site: registry value scramblekey under software\zudavedezor,
// else the built-in one. False when the value is there but is not 1 to 255
// decimal digits in a REG_SZ: such a key could never match what the table
// was written with, so the callers refuse rather than guess.
bool SiteScrambleKey(std::string& key);
