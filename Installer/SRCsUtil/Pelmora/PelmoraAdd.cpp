/*
 * Reads the command nodes of an ADD section and inserts them as rows in the commands, parameters
 * and modulenames tables. AddCommands goes through the nodes in document order: it finds the
 * parent by its dotted path, fills the record buffers, draws an id, and writes the command
 * followed by its parameters. The path cache is shared by the whole run, so a command just added
 * can be the parent of a later one without a search. The record buffers are shared too: a find or
 * a clear replaces their content, so the order of the field assignments matters.
 */
#include "PelmoraAdd.h"

#include "DbDesc.h"
#include "KorExcept.h"
#include "PelmoraXml.h"
#include "RdzTable.h"

#include <sstream>
#include <utility>

// getline yields no further part once the input is used up, so "FILE." gives only "FILE" and an
// empty path gives no parts, while "A..B" gives "A", "" and "B".
std::vector<std::string> SplitCommandPath(const std::string& path)
{
    std::vector<std::string> parts;
    std::istringstream in(path);
    std::string part;
    while (std::getline(in, part, '.'))
        parts.push_back(part);
    return parts;
}

std::string FullCommandName(const std::string& path, const std::string& shortName)
{
    // A top-level command has no leading dot; its full name is its short name, which is also how
    // ResolveCommandPath builds its first cache key.
    return path.empty() ? shortName : path + "." + shortName;
}

namespace {

// A text longer than its field holds names no stored row.
bool FitsField(RdzFld& field, const std::string& text)
{
    // The usable length is one less than the described one: a field of length 10 takes at most 9
    // characters.
    int capacity = field.GetFieldDesc().length - 1;
    return static_cast<int>(text.size()) <= capacity;
}

}  // namespace

// Walks down from the top level, each part being searched under the id found for the part before.
// For "FILE.OPEN" it finds "FILE" under parent 0 and caches it, then "OPEN" under that id, cached
// as "FILE.OPEN". It works in the record buffer of `commands`, so callers must fill theirs
// afterwards.
void ResolveCommandPath(const std::string& path, RdzTable& commands, PathCache& cache, int appId)
{
    std::string prefix;
    bool first = true;
    for (const std::string& part : SplitCommandPath(path)) {
        RdzFld& shortName = commands.FieldByName("cmd_shortname");
        // Checked before the text is put into the field, so an overlong part is reported as a
        // missing node like any other unknown name.
        if (!FitsField(shortName, part))
            ThrowXml(753, 167, part + " node missing");
        // The key fields are set again for each part, because the previous find has loaded another
        // row into the buffer.
        commands.FieldByName("app_id").SetLong(appId);
        // From the second part on, the prefix was cached by the previous pass, so the [] lookup
        // finds an entry and does not create one.
        commands.FieldByName("cmd_cmd_id").SetLong(first ? 0 : cache[prefix]);
        shortName.SetString(part);
        if (!commands.FindRec("CMDUNIQUE", 0))
            ThrowXml(753, 167, part + " node missing");
        prefix = first ? part : prefix + "." + part;
        first = false;
        cache[prefix] = commands.FieldByName("cmd_id").AsLong();
    }
}

bool EnsureModuleName(std::string moduleName, RdzTable& moduleNames, int appId)
{
    if (moduleName.empty())
        return false;
    // Name and application together are the search key. When the row is found its mon_id is in the
    // buffer, where AddCommands reads it.
    moduleNames.FieldByName("cmn_name").SetString(moduleName);
    moduleNames.FieldByName("app_id").SetLong(appId);
    if (moduleNames.FindRec("APP_ID_NAME", 0))
        return true;
    // A failed find may have cleared the buffer: set the fields again.
    moduleNames.SetNextIdName("APPRIGHT_MODULENAMES");
    moduleNames.FieldByName("app_id").SetLong(appId);
    moduleNames.FieldByName("mon_id").SetLong(moduleNames.GetNextId());
    moduleNames.FieldByName("cmn_name").SetString(moduleName);
    moduleNames.NewRec();
    return true;
}

namespace {

// Holds a parameter's texts until its command has been stored, since the parameter rows need the
// command's id.
struct ParameterText {
    std::string name;
    std::string value;
};

// Each flag has a bit of its own, so adding the values is the same as combining the bits. Together
// they make 255, which fits the 16-bit field.
const std::pair<const char*, int> kFlags[] = {
    {"enabled", 1},       {"constant", 2}, {"new_segment", 4}, {"show_in_menu", 8},
    {"show_in_obar", 16}, {"can_link", 32}, {"is_link", 64},   {"abstract", 128},
};

}  // namespace

void AddCommands(TiXmlDocument* document, TiXmlNode* section, DbDesc* desc, int appId,
                 ConsoleOut& out)
{
    PathCache cache;
    const bool utf8 = IsUtf8Document(document);
    RdzTable commands(desc, "COMMANDS");
    RdzTable parameters(desc, "parameters");
    RdzTable moduleNames(desc, "modulenames");

    for (TiXmlNode* node = GetChildNode(section, "command", true); node; node = node->NextSibling()) {
        // Every attribute of the command and its parameters is read and put
        // into its buffer before the first write, so a broken command leaves
        // no row, no module and no drawn id behind.
        std::string path = GetNodeAttribute(node, "path", true);
        // Commands under the same path need only one search, and parents added earlier in this run
        // are already known.
        if (!path.empty() && cache.find(path) == cache.end())
            ResolveCommandPath(path, commands, cache, appId);
        // Stays at end() for a top-level command; it is dereferenced below only when the path is
        // not empty.
        auto parent = cache.end();
        if (!path.empty()) {
            parent = cache.find(path);
            // A path such as "FILE." resolves its parts yet names no command.
            if (parent == cache.end())
                ThrowXml(753, 167, path + " node missing");
        }

        // ResolveCommandPath and the previous command have used this buffer, and their values must
        // not reach the new row.
        commands.ClearRecBuffer();
        commands.FieldByName("app_id").SetLong(appId);
        commands.FieldByName("cmd_cmd_id").SetLong(path.empty() ? 0 : parent->second);
        std::string name = GetNodeAttribute(node, "description_lng", false);
        commands.FieldByName("cmd_name").SetString(utf8 ? DescriptionToAnsi(name) : name);
        // The test is made on the field after conversion, so `description` is read only when
        // description_lng left the name empty.
        if (commands.FieldByName("cmd_name").AsString().empty()) {
            name = GetNodeAttribute(node, "description", true);
            commands.FieldByName("cmd_name").SetString(utf8 ? DescriptionToAnsi(name) : name);
        }
        commands.FieldByName("cmd_shortname").SetString(GetNodeAttribute(node, "short_name", true));
        commands.FieldByName("ico_id").SetLong(-1);
        commands.FieldByName("cmd_order").SetString(GetNodeAttribute(node, "order", true));
        // For example, a command with enabled and show_in_menu set to "true" gets 1 + 8 = 9; a
        // value other than "true" adds nothing.
        int mask = 0;
        for (const auto& [flag, bit] : kFlags)
            if (GetNodeAttribute(node, flag, true) == "true")
                mask += bit;
        commands.FieldByName("cmd_enabled").SetShort(static_cast<int16_t>(mask));
        std::string module = GetNodeAttribute(node, "module", false);
        // EnsureModuleName sets this field again. Setting it here already lets a text the field
        // refuses stop the command before an id is drawn.
        moduleNames.FieldByName("cmn_name").SetString(module);

        std::vector<ParameterText> kept;
        // The buffer is only a trial here and is overwritten by the next parameter; the rows are
        // written later from `kept`.
        for (TiXmlNode* p = GetChildNode(node, "parameter", false); p; p = p->NextSibling()) {
            parameters.ClearRecBuffer();
            ParameterText text;
            text.name = GetNodeAttribute(p, "name", true);
            text.value = GetNodeAttribute(p, "value", true);
            parameters.FieldByName("prm_par_name").SetString(text.name);
            parameters.FieldByName("prm_par_value").SetString(text.value);
            kept.push_back(std::move(text));
        }

        commands.SetNextIdName("APPRIGHT_COMMANDS");
        // The id is kept in a variable because the parameter rows and the cache need it after the
        // insert.
        const int cmdId = commands.GetNextId();
        commands.FieldByName("cmd_id").SetLong(cmdId);
        // Remains -1 when the command names no module, in which case no module row is looked up or
        // inserted.
        int monId = -1;
        if (EnsureModuleName(module, moduleNames, appId))
            monId = moduleNames.FieldByName("mon_id").AsLong();
        commands.FieldByName("mon_id").SetLong(monId);

        const std::string fullName =
            FullCommandName(path, commands.FieldByName("cmd_shortname").AsString());
        try {
            commands.NewRec();
        } catch (const KorExceptBase& e) {
            // 10005 is taken to mean that the command is already stored, and only this command is
            // skipped. Other errors go on to the caller and end the run.
            if (e.GetErrorCode() != 10005)
                throw;
            // The drawn id names no stored command: no parameters, no cache
            // entry, so a later path resolves the existing command.
            out.Print("Node exist: %s; skipped.\n", fullName.c_str());
            continue;
        }
        out.Print("%s node was append.\n", fullName.c_str());
        // Lets later nodes in the section name this command as their path without a search in the
        // table.
        cache[fullName] = cmdId;

        for (const ParameterText& text : kept) {
            // Cleared for each parameter, so nothing is carried over from the one before; cmd_id
            // ties the row to the command just stored.
            parameters.ClearRecBuffer();
            parameters.SetNextIdName("APPRIGHT_PARAMETERS");
            parameters.FieldByName("prm_id").SetLong(parameters.GetNextId());
            parameters.FieldByName("cmd_id").SetLong(cmdId);
            parameters.FieldByName("prm_par_name").SetString(text.name);
            parameters.FieldByName("prm_par_value").SetString(text.value);
            parameters.NewRec();
        }
    }
}
