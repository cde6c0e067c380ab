/*
 * Deletes the commands named by the children of one DROP section and prints the outcome for each
 * one it gets through. Path and short name form a full name, ResolveCommandPath works on it with a
 * cache shared by the whole section, and the id found in that cache is what the handler's tree
 * looks up and deletes.
 */
#include "DbDesc.h"
#include "KorExcept.h"
#include "MenuItemDbHndlr.h"
#include "PelmoraAdd.h"
#include "PelmoraRun.h"
#include "PelmoraXml.h"
#include "RdzTable.h"

void DropCommands(TiXmlNode* section, RdzTable& commands, MenuItemDbHandler& handler, DbDesc* desc,
                  int appId, ConsoleOut& out)
{
    PathCache cache;
    commands.DefineKey("CMD_ID");
    for (TiXmlNode* node = section->FirstChild(); node; node = node->NextSibling()) {
        std::string shortName = GetNodeAttribute(node, "short_name", true);
        std::string path = GetNodeAttribute(node, "path", true);
        std::string fullName = FullCommandName(path, shortName);
        bool deleted = false;
        // Inside this block error 753 means not found and the loop goes on. The attributes are
        // read before it, so a missing one throws 754 out of the function.
        try {
            ResolveCommandPath(fullName, commands, cache, appId);
            auto it = cache.find(fullName);
            if (it != cache.end()) {
                // The tree holds only what was loaded: a command added since
                // (by this run or another) needs the tree read again.
                if (!handler.FindItem(it->second, false))
                    handler.Open(desc, appId, -1, "");
                if (handler.FindItem(it->second, false))
                    deleted = handler.DeleteCommand(it->second, false, false);
            }
        } catch (const KorExceptXML& e) {
            if (e.GetErrorCode() != 753)
                throw;
        }
        // A false answer is never silent.
        if (deleted)
            out.Print("%s node deleted.\n", fullName.c_str());
        else
            out.Print("Node not found: %s; skipped.\n", fullName.c_str());
    }
}
