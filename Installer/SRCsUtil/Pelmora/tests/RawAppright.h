/*
 * Logs on to a test store and reads the description of database 20 into a DbDesc. The constructor
 * returns at the first step that fails, leaving ready false, so a test has to check ready before
 * it uses desc.
 */
#pragma once
// The rights database of a ToolStore, described over a log-on made with the
// client library's own entries, for tests that drive the tool's table work.
#include "DbDesc.h"
#include "FunctionLoader.h"
#include "ToolStore.h"

#include <cstring>
#include <vector>

class RawAppright {
public:
    explicit RawAppright(const ToolStore& store)
    {
        setenv("RADIZURO_DATA", store.dir.c_str(), 1);
        FunctionLoader& f = Functions();
        if (!f.IsLoaded() || f.pfCreateDbHandler(&handler) != 0)
            return;
        RdzLogonRec rec{};
        rec.size = sizeof rec;
        rec.version = 4;
        std::strcpy(rec.user, "TESTER");
        std::strcpy(rec.password, "SECRET");
        if (f.pfInitUserEx(handler, &rec) != 0)
            return;
        int32_t status = f.pfOpenDbExA(handler, 20, "", 0);
        // Status 10020 is accepted as well as 0.
        if (status != 0 && status != 10020)
            return;
        void* image = nullptr;
        uint32_t length = 0;
        if (f.pfGetDbDescription(handler, 20, &image, &length) != 0)
            return;
        // The image is copied before it is freed, and desc is set up from the copy.
        bytes.assign(static_cast<uint8_t*>(image), static_cast<uint8_t*>(image) + length);
        f.pfFreePtr(image);
        if (desc.Init(bytes.data(), length, "appright", 20, nullptr) != 0)
            return;
        desc.SetHandler(handler);
        ready = true;
    }
    ~RawAppright()
    {
        // A handler obtained before a later step failed is released here too.
        if (handler)
            Functions().pfFreeDbHandler(handler);
    }

    bool ready = false;
    int32_t handler = 0;
    std::vector<uint8_t> bytes;
    DbDesc desc;
};
