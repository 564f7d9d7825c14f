// Points a loaded DLL's imports of the C run-time heap calls at a test's own, so
// that a test sees or fails the heap requests of that DLL alone. Windows only: the
// imports are found in the module's import table, by name, from msvcrt.dll.
#ifndef ORN_TEST_HEAP_IMPORTS_H
#define ORN_TEST_HEAP_IMPORTS_H

#include <windows.h>

#include <cstddef>
#include <cstring>

typedef void*(__cdecl* MallocFn)(size_t);
typedef void*(__cdecl* CallocFn)(size_t, size_t);
typedef void*(__cdecl* ReallocFn)(void*, size_t);
typedef void(__cdecl* FreeFn)(void*);

// One import to replace.
struct HeapImport {
    const char* pszName;   // as msvcrt.dll exports it: "malloc", "free", ...
    void** ppfnReal;       // receives the address the import held
    void* pfnReplacement;  // what the import points at afterwards
};

// Points each of the nImports imports of hModule named in aImports at its
// replacement, keeping the real address; the number of imports changed, so that a
// caller can tell that the DLL imports all it expects.
inline int PatchHeapImports(HMODULE hModule, const HeapImport* aImports, size_t nImports)
{
    BYTE* const pBase = reinterpret_cast<BYTE*>(hModule);
    const IMAGE_DOS_HEADER* pDos = reinterpret_cast<const IMAGE_DOS_HEADER*>(pBase);
    const IMAGE_NT_HEADERS* pNt = reinterpret_cast<const IMAGE_NT_HEADERS*>(pBase + pDos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& Dir = pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    int nPatched = 0;
    for (const IMAGE_IMPORT_DESCRIPTOR* pDesc =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(pBase + Dir.VirtualAddress);
         pDesc->Name; ++pDesc) {
        if (_stricmp(reinterpret_cast<const char*>(pBase + pDesc->Name), "msvcrt.dll") != 0)
            continue;
        const IMAGE_THUNK_DATA* pName = reinterpret_cast<const IMAGE_THUNK_DATA*>(pBase + pDesc->OriginalFirstThunk);
        IMAGE_THUNK_DATA* pAddr = reinterpret_cast<IMAGE_THUNK_DATA*>(pBase + pDesc->FirstThunk);
        for (; pName->u1.AddressOfData; ++pName, ++pAddr) {
            if (IMAGE_SNAP_BY_ORDINAL(pName->u1.Ordinal))
                continue;
            const char* pszName = reinterpret_cast<const char*>(
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(pBase + pName->u1.AddressOfData)->Name);
            for (size_t i = 0; i < nImports; ++i) {
                if (strcmp(pszName, aImports[i].pszName) != 0)
                    continue;
                DWORD nOld = 0;
                if (!VirtualProtect(&pAddr->u1.Function, sizeof(pAddr->u1.Function), PAGE_READWRITE, &nOld))
                    break;
                *aImports[i].ppfnReal = reinterpret_cast<void*>(pAddr->u1.Function);
                pAddr->u1.Function = reinterpret_cast<ULONG_PTR>(aImports[i].pfnReplacement);
                VirtualProtect(&pAddr->u1.Function, sizeof(pAddr->u1.Function), nOld, &nOld);
                ++nPatched;
                break;
            }
        }
    }
    return nPatched;
}

// malloc, calloc and realloc that fail when pfnFails says so and otherwise call the
// real ones, and the imports that point a DLL at them: the seam of the tests that
// fail a DLL's heap requests. Each predicate gets its own set of real addresses.
template <bool (*pfnFails)()>
struct FailingHeap {
    static inline MallocFn pfnMalloc = nullptr;  // the real ones, once patched
    static inline CallocFn pfnCalloc = nullptr;
    static inline ReallocFn pfnRealloc = nullptr;

    static void* __cdecl Malloc(size_t nSize) { return pfnFails() ? nullptr : pfnMalloc(nSize); }
    static void* __cdecl Calloc(size_t nCount, size_t nSize) { return pfnFails() ? nullptr : pfnCalloc(nCount, nSize); }
    static void* __cdecl Realloc(void* pBlock, size_t nSize)
    {
        return pfnFails() ? nullptr : pfnRealloc(pBlock, nSize);
    }

    static inline const HeapImport aImports[] = {
        {"malloc", reinterpret_cast<void**>(&pfnMalloc), reinterpret_cast<void*>(Malloc)},
        {"calloc", reinterpret_cast<void**>(&pfnCalloc), reinterpret_cast<void*>(Calloc)},
        {"realloc", reinterpret_cast<void**>(&pfnRealloc), reinterpret_cast<void*>(Realloc)},
    };
    static constexpr size_t IMPORTS = sizeof(aImports) / sizeof(aImports[0]);
};

#endif  // ORN_TEST_HEAP_IMPORTS_H
