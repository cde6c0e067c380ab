/*
 * Carries one import from the two arguments to an exit value. RunImport cuts the connect string,
 * logs on, opens the databases over that connection and hands them to the walk, by default
 * ProcessXmlFile. The walk loads the XML, finds the application by its short name and sends each
 * ADD or DROP section to its function. Failures in the walk travel as exceptions up to RunImport,
 * which prints them and turns them into numbers.
 */
#include "PelmoraRun.h"

#include "DbDesc.h"
#include "DbDescError.h"
#include "DbDescMap.h"
#include "KoConn.h"
#include "MenuItemDbHndlr.h"
#include "PelmoraAdd.h"
#include "PelmoraArgs.h"
#include "PelmoraReport.h"
#include "PelmoraXml.h"
#include "RdzTable.h"

#include <cstring>
#include <exception>

int ProcessXmlFile(DbDescMap& databases, const std::string& fileName, ConsoleOut& out)
{
    return ProcessXmlFileOn(databases.GetDbDesc("appright"), fileName, out);
}

int ProcessXmlFileOn(const DbDesc& appright, const std::string& fileName, ConsoleOut& out)
{
    TiXmlDocument document;
    // The tables and the handler below all work on this copy, so it has to be declared before them
    // and outlive them.
    DbDesc copy(appright);
    RdzTable commands(&copy, "COMMANDS");
    RdzTable application(&copy, "APPLICATION");
    MenuItemDbHandler handler;
    LoadXmlDocument(document, fileName);

    TiXmlNode* root = document.FirstChild("XRM");
    if (!root)
        ThrowXml(753, 289, "XRM node missing");
    // A name longer than the field holds names no application.
    std::string appName = GetNodeAttribute(root, "appname", false);
    RdzFld& shortName = application.FieldByName("APP_SHORTNAME");
    // The length is checked before SetString, so a name that does not fit is rejected instead of
    // being looked up in a shortened form.
    if (appName.empty() || static_cast<int>(appName.size()) > shortName.GetFieldDesc().length - 1)
        ThrowXml(753, 293, "appname attribute missing");
    shortName.SetString(appName);
    if (!application.FindRec("APP_SHORTNAME", 0))
        ThrowXml(753, 293, "appname attribute missing");
    const int appId = application.FieldByName("APP_ID").AsLong();
    // DropCommands searches this tree, so it must be opened for the application before the first
    // section is processed.
    handler.Open(&copy, appId, -1, "");

    for (TiXmlNode* node = root->FirstChild(); node; node = node->NextSibling()) {
        // Section names are compared with case. Any other node is reported and passed over, and
        // the result is still 0.
        const std::string& value = node->ValueStr();
        if (value == "ADD")
            AddCommands(&document, node, &copy, appId, out);
        else if (value == "DROP")
            DropCommands(node, commands, handler, &copy, appId, out);
        else
            out.Print("Wrong command at row: %i col: %i", node->Row(), node->Column());
    }
    return 0;
}

namespace {

// Zeroes the password's copy and its bytes in the argument, however Connect ends.
class PasswordWipe {
public:
    PasswordWipe(std::string& copy, char* argument, const ArgPiece& piece)
        : copy_(copy), argument_(argument), piece_(piece)
    {
    }
    ~PasswordWipe()
    {
        // The bytes are zeroed before clear, which sets the size to 0 and would leave memset
        // nothing to cover.
        std::memset(copy_.data(), 0, copy_.size());
        copy_.clear();
        if (piece_.found)
            std::memset(argument_ + piece_.begin, 0, piece_.length);
    }
    PasswordWipe(const PasswordWipe&) = delete;
    PasswordWipe& operator=(const PasswordWipe&) = delete;

private:
    // Held by reference, as is the argument by pointer: both must outlive this object, and the
    // argument must be writable.
    std::string& copy_;
    char* argument_;
    ArgPiece piece_;
};

}  // namespace

int RunImport(char* connect, char* fileArg, ConsoleOut& out, ImportWalk walk)
{
    ConnectPieces pieces = CutConnectString(connect);
    if (pieces.missing != MissingPiece::None) {
        out.Print("%s", MissingPieceText(pieces.missing));
        return 3;
    }
    try {
        // Declared before the databases, which use its handler, and therefore destroyed after
        // them.
        KoConn conn;
        bool connected;
        {
            // The inner block ends the password's life right after Connect, before any database is
            // opened, and also when Connect throws.
            PasswordWipe wipe(pieces.password, connect, pieces.passwordPiece);
            connected = conn.Connect(pieces.alias, pieces.user, pieces.password, false, "", nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, 1, nullptr);
        }
        if (!connected) {
            out.Print("Cannot create connection");
            return 10014;
        }
        std::string fileName;
        // The file name is cut after the log-on, so a bad one is reported only once the connection
        // stands. "@rights.xml" gives "rights.xml".
        if (!CutFileName(fileArg, fileName)) {
            out.Print("%s", kBadFileNameText);
            return 3;
        }
        DbDescMap databases;
        databases.SetHandler(conn.GetHandler());
        databases.OpenAllDbs(0);
        return walk(databases, fileName, out);
    } catch (const DbDescError& e) {
        out.Print("%s", BuildErrorReport(e).c_str());
        // A code of 0 would read as success.
        return e.GetErrorCode() == 0 ? -1 : e.GetErrorCode();
    } catch (const std::exception& e) {
        out.Print("%s", e.what());
        return -1;
    } catch (...) {
        out.Print("Unhandled exception.");
        return -2;
    }
}
