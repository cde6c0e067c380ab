/*
 * Produces what the tool tells its user and its caller: the usage text, the report of a database
 * error and the process status. The report is only built here and returned as a string, while the
 * usage text is printed directly.
 */
#include "PelmoraReport.h"

#include "KorExcept.h"
#include "KorFormat.h"
#include "KorMsgText.h"

const char* const kPelmoraSource = "Installer\\SRCsUtil\\Pelmora\\Pelmora";

int PrintUsage(ConsoleOut& out)
{
    out.Print("How to use:\n\n");
    out.Print("Pelmora [connect_string] @file\n");
    out.Print("   connect_string = user/password@connection\n");
    out.Print("   user:      user name\n");
    out.Print("   password:  password\n");
    out.Print("   conection: database alias\n");
    out.Print("   file:      xml file to process.\n\n");
    out.Print("Example:\n");
    out.Print("   quorvex demo/mango@DEMO @rights.xml\n");
    return 1;
}

std::string BuildErrorReport(const KorExceptBase& error)
{
    // The report has a 512-byte buffer; the texts are single-byte, so the cut
    // never splits a character.
    constexpr size_t kReportMax = 511;
    std::string pos = error.FormatErrPos("%s\t%s\n  %s\t%s\n  %s\t%d");
    std::string dataLabel = korutils::GetTextOrDefault(24050, "Additional datas:", winapi::HMODULE{}, false, true, "");
    std::string codeLabel = korutils::GetTextOrDefault(24051, "ErrCode:", winapi::HMODULE{}, false, true, "");
    std::string report = korutils::Format(
        "%s\n-------------------------------------------------\n\n%s\n  %s, %i\n  %s\t%d\n  %s",
        error.what(), dataLabel.c_str(), kPelmoraSource, 393, codeLabel.c_str(),
        error.GetErrorCode(), pos.c_str());
    // The error message stands first and the position last, so an overlong report loses its
    // position details before its message.
    if (report.size() > kReportMax)
        report.resize(kReportMax);
    return report;
}

int ToProcessStatus(int value)
{
    if (value == 0 || value == 1 || value == 3)
        return value;
    // 10014 is 39 * 256 + 30 and becomes 30, -1 becomes 255 and -2 becomes 254. A value such as
    // 256 has a low byte of 0 and becomes 255.
    int low = static_cast<int>(static_cast<unsigned>(value) & 0xFFu);
    return low == 0 ? 255 : low;
}
