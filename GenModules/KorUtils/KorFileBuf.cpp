/*
 * Moves whole files between disk and memory and turns bytes into upper-case hexadecimal text and
 * back. The string forms of reading and writing go through a KorBuf and the buffer forms, which
 * open, transfer and close a File. The hex writers share AppendHex, the hex readers HexToBuf. File
 * failures come back as false or, with throwOnError, as exceptions; a false read can still leave
 * the part that arrived in the buffer.
 */
#include "KorFileBuf.h"

#include <cstring>

#include "File.h"
#include "KorBuf.h"
#include "KorContainers.h"
#include "KorExcept.h"
#include "KorFileUtils.h"
#include "KorHexText.h"

namespace korutils {

namespace {

constexpr const char* kSourcePath = "GenModules/KorUtils/KorUtils";
constexpr uint32_t kFileTooLarge = 223;   // ERROR_FILE_TOO_LARGE
constexpr uint32_t kHandleEof = 38;       // ERROR_HANDLE_EOF

// Gives callers one expression for both error styles: it raises a KorExceptSys for the code with
// the path as argument, or returns false for them to pass on.
bool Fail(uint32_t code, const std::string& path, bool throwOnError, int line)
{
    if (throwOnError) {
        StrVector args;
        args << path;
        throw KorExceptSys(static_cast<int32_t>(code), SourceLocation(kSourcePath, "NULL", line), args, nullptr);
    }
    return false;
}

void AppendHex(unsigned char byte, std::string& out)
{
    static const char kDigits[] = "0123456789ABCDEF";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

}  // namespace

bool ReadFileToBuf(const std::string& path, KorBuf& buffer, bool throwOnError)
{
    const std::string full = GetFullPath(path, true);
    File file(full.c_str(), "rs", false, throwOnError);
    if (!file.IsOpen())
        return false;

    // Only the first 4 GiB can be addressed; a larger file is refused rather
    // than read cut short.
    uint64_t size = 0;
    if (file.GetFullSize(size, throwOnError) != 0)
        return false;
    // The length is kept in 32 bits: without this test a file of 4294967296 bytes would cast to
    // length 0 and pass for an empty one.
    if (size > 0xFFFFFFFFull) {
        file.Close(false);
        return Fail(kFileTooLarge, full, throwOnError, __LINE__);
    }

    const uint32_t length = static_cast<uint32_t>(size);
    buffer.Fill(0, length);
    if (length == 0)
        return file.Close(throwOnError);

    winapi::DWORD read = 0;
    if (file.ReadAt(buffer.Data(), length, 0, &read, throwOnError) != 0) {
        file.Close(false);
        return false;
    }
    if (read != length) {
        // The file shrank: keep what was read, not a zero tail.
        KorBuf part(buffer.Data(), read);
        buffer = part;
        file.Close(false);
        return Fail(kHandleEof, full, throwOnError, __LINE__);
    }
    return file.Close(throwOnError);
}

bool ReadFileToString(const std::string& path, std::string& text, bool throwOnError)
{
    text.clear();
    KorBuf buffer;
    const bool ok = ReadFileToBuf(path, buffer, throwOnError);
    // Runs for a failed read too, so after a short read without throwOnError text holds the bytes
    // that arrived. The explicit size keeps zero bytes inside the text.
    if (!buffer.IsEmpty())
        text.assign(buffer.Text(), buffer.Size());
    return ok;
}

bool WriteBufToFile(const KorBuf& buffer, std::string path, bool throwOnError, bool clearReadOnly,
                    bool makeDirectories)
{
    // Has to come before the open, as Windows refuses to open a read-only file for writing.
    if (clearReadOnly && IsReadOnly(path))
        SetAttribute(path, kFileAttrReadOnly, false, throwOnError);

    const std::string full = GetFullPath(path, true);
    File file(full.c_str(), "Ws", makeDirectories, throwOnError);
    if (!file.IsOpen())
        return false;
    if (file.Append(buffer.Data(), buffer.Size(), nullptr, throwOnError) != 0) {
        file.Close(false);
        return false;
    }
    return file.Close(throwOnError);
}

bool WriteStringToFile(const std::string& text, const std::string& path, bool throwOnError,
                       bool clearReadOnly, bool makeDirectories)
{
    // The length ends at the first zero character: a text of 'a', zero, 'b' writes one byte.
    const char* chars = text.c_str();
    const KorBuf buffer(chars, static_cast<uint32_t>(std::strlen(chars)));
    return WriteBufToFile(buffer, path, throwOnError, clearReadOnly, makeDirectories);
}

std::string& BytesToHex(const void* bytes, uint32_t length, std::string& out)
{
    // Cleared before the bytes are read, so bytes must not point into out.
    out.clear();
    out.reserve(static_cast<size_t>(length) * 2);
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    for (uint32_t i = 0; i < length; ++i)
        AppendHex(p[i], out);
    return out;
}

std::string& BufToHex(const KorBuf& buffer, std::string& out)
{
    return BytesToHex(buffer.Data(), buffer.Size(), out);
}

std::string TextToHex(const std::string& text)
{
    std::string out;
    return BytesToHex(text.data(), static_cast<uint32_t>(text.size()), out);
}

std::string& HexDump(const void* bytes, uint32_t length, std::string& out, uint32_t lineWidth,
                     const std::string& separator, uint32_t indent)
{
    out.clear();
    const std::string pad(indent, ' ');
    out += pad;
    size_t lineStart = 0;
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    for (uint32_t i = 0; i < length; ++i) {
        AppendHex(p[i], out);
        // Asks whether a separator and two more digits still fit after this byte. With width 8, a
        // one-character separator and no indent the sizes tried are 5, 8 and 11, so the third byte
        // ends the line at 8 characters. The last byte is treated alike and is followed by a
        // separator or a fresh padded line.
        if (out.size() + separator.size() + 2 - lineStart > lineWidth) {
            out += "\r\n";
            lineStart = out.size();
            out += pad;
        } else {
            out += separator;
        }
    }
    return out;
}

std::string& BufHexDump(const KorBuf& buffer, std::string& out, uint32_t lineWidth,
                        const std::string& separator, uint32_t indent)
{
    return HexDump(buffer.Data(), buffer.Size(), out, lineWidth, separator, indent);
}

void HexToBytes(const std::string& hex, char*& data, uint32_t& length, const std::string& separators)
{
    KorBuf buffer;
    HexToBuf(hex, buffer, separators);
    // Detach hands the block over, so it outlives the local buffer.
    buffer.Detach(data, length);
}

std::string HexToText(const std::string& hex, const std::string& separators)
{
    KorBuf buffer;
    HexToBuf(hex, buffer, separators);
    return std::string(buffer.Data(), buffer.Size());
}

}  // namespace korutils
