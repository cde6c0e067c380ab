#pragma once
// The date classes under test: the US locale with a dotted short date, UTC
// unless a test names a zone, and subclasses that watch or refuse.
#include <string>

#include "DateFixture.h"
#include "KorDateTime.h"
#include "KorFormat.h"
#include "Raised.h"
#include "winapi/crt.h"

inline winapi::LocaleData DottedUs() {
    winapi::LocaleData d = winapi::LocaleEnUs();
    d.texts[winapi::LOCALE_SSHORTDATE] = "yyyy.MM.dd";
    return d;
}

class ClassesTest : public ::testing::Test {
protected:
    DateEnvironment env_{{DottedUs()}, 0x0409, std::string("UTC0")};
};

// Counts the change notifications and answers them as told.
template <class Base>
struct Watched : Base {
    using Base::Base;
    using Base::operator=;
    bool OnChange() override {
        ++changes;
        return answer;
    }
    int changes = 0;
    bool answer = true;
};

// Refuses every read.
template <class Base>
struct Unreadable : Base {
    using Base::Base;
    bool CanRead() const override { return false; }
    using Base::operator=;
};

// The stored value as "YYYYMMDD hhmmss".
inline std::string Stored(const korDate::KorDateTime& v) {
    const korDate::KorDateTimeDataType r = v.GetData(false);
    return korutils::Format("%08d %06d", r.date, r.time);
}
