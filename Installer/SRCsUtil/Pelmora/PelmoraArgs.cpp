/*
 * Cuts the connect string and the file argument into pieces by position, with CutPiece as the
 * single step the other functions build on. CutConnectString hands each piece's `next` to the
 * following cut while the delimiter changes from "/" to "@" to a blank. It stops at the first
 * piece it cannot find, and MissingPieceText turns that piece into the message to print.
 */
#include "PelmoraArgs.h"

ArgPiece CutPiece(std::string_view text, size_t from, std::string_view delimiters)
{
    ArgPiece piece;
    // A start beyond the text is clamped to its end, so the cut finds nothing instead of indexing
    // outside.
    size_t pos = from < text.size() ? from : text.size();
    while (pos < text.size() && delimiters.find(text[pos]) != std::string_view::npos)
        ++pos;
    if (pos == text.size()) {
        piece.next = pos;
        return piece;
    }
    size_t end = text.find_first_of(delimiters, pos);
    piece.found = true;
    piece.begin = pos;
    if (end == std::string_view::npos) {
        piece.length = text.size() - pos;
        piece.next = text.size();
    } else {
        piece.length = end - pos;
        piece.next = end + 1;
    }
    return piece;
}

// In "u/p@db" the user is at 0 with `next` 2, the password at 2 with `next` 4 and the alias at 4.
// In "/p@db" the leading slash is skipped, so "p@db" becomes the user and the password is missing.
ConnectPieces CutConnectString(std::string_view text)
{
    ConnectPieces out;
    ArgPiece user = CutPiece(text, 0, "/");
    if (!user.found) {
        out.missing = MissingPiece::User;
        return out;
    }
    out.user.assign(text.substr(user.begin, user.length));
    ArgPiece password = CutPiece(text, user.next, "@");
    if (!password.found) {
        out.missing = MissingPiece::Password;
        return out;
    }
    out.password.assign(text.substr(password.begin, password.length));
    out.passwordPiece = password;
    ArgPiece alias = CutPiece(text, password.next, " ");
    if (!alias.found) {
        out.missing = MissingPiece::Alias;
        return out;
    }
    out.alias.assign(text.substr(alias.begin, alias.length));
    return out;
}

bool CutFileName(std::string_view text, std::string& name)
{
    ArgPiece piece = CutPiece(text, 0, "@");
    if (!piece.found)
        return false;
    name.assign(text.substr(piece.begin, piece.length));
    return true;
}

const char* MissingPieceText(MissingPiece piece)
{
    switch (piece) {
    case MissingPiece::User:
        return "Bad  username param!";
    case MissingPiece::Password:
        return "Bad  password param!";
    case MissingPiece::Alias:
        return "Bad connection param!";
    case MissingPiece::None:
        break;
    }
    return "";
}

const char* const kBadFileNameText = "Bad  filename param!";
