#pragma once
// One import run: log-on, the databases, the document walk and its outcome.
#include "PelmoraOutput.h"

#include <string>

class DbDesc;
class DbDescMap;
class MenuItemDbHandler;
class RdzTable;
class TiXmlNode;

// The document walk that RunImport hands the opened databases to.
using ImportWalk = int (*)(DbDescMap& databases, const std::string& fileName, ConsoleOut& out);

// Loads the file, finds the application and walks the sections; 0 at the end,
// every failure thrown.
int ProcessXmlFile(DbDescMap& databases, const std::string& fileName, ConsoleOut& out);

// The same on a description of the rights database (a copy is taken).
int ProcessXmlFileOn(const DbDesc& appright, const std::string& fileName, ConsoleOut& out);

// The whole run; returns the tool's own exit value.
int RunImport(char* connect, char* fileArg, ConsoleOut& out, ImportWalk walk = ProcessXmlFile);

// One DROP section.
void DropCommands(TiXmlNode* section, RdzTable& commands, MenuItemDbHandler& handler, DbDesc* desc,
                  int appId, ConsoleOut& out);
