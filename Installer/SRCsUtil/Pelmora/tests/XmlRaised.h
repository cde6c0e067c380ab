#pragma once
// What a call of the tool raised as KorExceptXML.
#include "KorExcept.h"

#include <functional>
#include <string>

struct XmlRaised {
    int code = 0;
    int line = 0;
    std::string file;
    std::string what;
    std::string addText;
};

inline XmlRaised CatchXml(const std::function<void()>& f)
{
    XmlRaised r;
    try {
        f();
    } catch (const KorExceptXML& e) {
        r.code = e.GetErrorCode();
        r.line = e.GetErrPos().line;
        r.file = e.GetErrPos().file;
        r.what = e.what();
        r.addText = e.GetAddText();
    }
    return r;
}

// T<x>: the text of a coded error with one argument and no string resources.
inline std::string TextOf(const std::string& argument)
{
    return "The specified resource type cannot be found in the image file.\r\n\r\n (" + argument + ")";
}
