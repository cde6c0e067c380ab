#pragma once
// ADD sections: commands, their parameters and module names, inserted through
// the tables one by one.
#include "PelmoraOutput.h"

#include <map>
#include <string>
#include <vector>

class DbDesc;
class RdzTable;
class TiXmlDocument;
class TiXmlNode;

using PathCache = std::map<std::string, int>;

// The parts of a dotted path as a stream read with '.' as delimiter gives
// them: empty parts are kept, except after a trailing dot.
std::vector<std::string> SplitCommandPath(const std::string& path);

// The full name of a command under `path`.
std::string FullCommandName(const std::string& path, const std::string& shortName);

// Finds every part of the path by CMDUNIQUE and caches each prefix's id; a
// part not stored is KorExceptXML 753 "<part> node missing".
void ResolveCommandPath(const std::string& path, RdzTable& commands, PathCache& cache, int appId);

// False for an empty name; otherwise the application's row of that module
// name is in the buffer afterwards, inserted when it was missing.
bool EnsureModuleName(std::string moduleName, RdzTable& moduleNames, int appId);

void AddCommands(TiXmlDocument* document, TiXmlNode* section, DbDesc* desc, int appId,
                 ConsoleOut& out);
