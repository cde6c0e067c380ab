#pragma once
// Whole files to and from byte buffers and texts; bytes as upper-case
// hexadecimal text and dumps.

#include <cstdint>
#include <string>

class KorBuf;

namespace korutils {

bool ReadFileToBuf(const std::string& path, KorBuf& buffer, bool throwOnError);
bool ReadFileToString(const std::string& path, std::string& text, bool throwOnError);
bool WriteBufToFile(const KorBuf& buffer, std::string path, bool throwOnError, bool clearReadOnly,
                    bool makeDirectories);
bool WriteStringToFile(const std::string& text, const std::string& path, bool throwOnError,
                       bool clearReadOnly, bool makeDirectories);

std::string& BytesToHex(const void* bytes, uint32_t length, std::string& out);
std::string& BufToHex(const KorBuf& buffer, std::string& out);
std::string TextToHex(const std::string& text);
std::string& HexDump(const void* bytes, uint32_t length, std::string& out, uint32_t lineWidth,
                     const std::string& separator, uint32_t indent);
std::string& BufHexDump(const KorBuf& buffer, std::string& out, uint32_t lineWidth,
                        const std::string& separator, uint32_t indent);

// The caller owns the block (released with free).
void HexToBytes(const std::string& hex, char*& data, uint32_t& length, const std::string& separators);
std::string HexToText(const std::string& hex, const std::string& separators);

}  // namespace korutils
