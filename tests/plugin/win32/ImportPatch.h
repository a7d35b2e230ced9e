// Redirects one imported function of a loaded module, so a test can watch
// the calls a DLL makes to another DLL.
#pragma once

#include <windows.h>

// Points the module's import of function (from any DLL) at replacement and
// returns the address it had; null when the module imports no such function.
void* PatchImport(HMODULE module, const char* function, void* replacement);

// Undoes PatchImport for its lifetime's end.
class ScopedImportPatch {
public:
    ScopedImportPatch(HMODULE module, const char* function, void* replacement)
        : mModule(module), mFunction(function), mOriginal(PatchImport(module, function, replacement)) {}
    ~ScopedImportPatch() {
        if (mOriginal) PatchImport(mModule, mFunction, mOriginal);
    }
    ScopedImportPatch(const ScopedImportPatch&) = delete;
    ScopedImportPatch& operator=(const ScopedImportPatch&) = delete;
    void* Original() const { return mOriginal; }

private:
    HMODULE mModule;
    const char* mFunction;
    void* mOriginal;
};
