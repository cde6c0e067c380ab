#pragma once
// Cutting the two command-line arguments the way strtok does, without its
// hidden state and without writing into the text.
#include <cstddef>
#include <string>
#include <string_view>

// One piece: skip leading delimiters from `from`, then run to the next
// delimiter or the end. `next` is where the following piece starts.
struct ArgPiece {
    bool found = false;
    size_t begin = 0;
    size_t length = 0;
    size_t next = 0;
};

ArgPiece CutPiece(std::string_view text, size_t from, std::string_view delimiters);

enum class MissingPiece { None, User, Password, Alias };

struct ConnectPieces {
    MissingPiece missing = MissingPiece::None;
    std::string user;
    std::string password;
    std::string alias;
    ArgPiece passwordPiece;  // where the password stands in the text, to wipe it
};

// user up to "/", password up to the next "@", alias up to the next blank.
ConnectPieces CutConnectString(std::string_view text);

// The file name: leading "@" skipped, up to the next "@". False when none.
bool CutFileName(std::string_view text, std::string& name);

// The message printed for a missing piece (no line end).
const char* MissingPieceText(MissingPiece piece);
extern const char* const kBadFileNameText;
