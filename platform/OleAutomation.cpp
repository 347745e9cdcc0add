// The OLE Automation value types of non-Windows builds, with the behaviour
// of Windows' oleaut32 for everything a host does with the values it
// receives: BSTRs (length-prefixed, zero-terminated UTF-16), byte arrays
// with lock counts, and VARIANTs that own either.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "Platform.h"

namespace {

// Kept per thread: enumerations on many threads then share no counter, and
// a test counts and fails the allocations of the calls it makes itself.
thread_local int64_t tLiveAllocations = 0;
thread_local int64_t tAllocationsUntilFailure = -1;

// Every allocation of this layer passes through here, so tests can count
// them and make one fail. Zeroed blocks are obtained with malloc and
// cleared, not with calloc: the C library's calloc takes no block from the
// per-thread cache that free puts blocks back into, so a value made and
// released after another would each time go the long way through the heap.
void* Allocate(size_t bytes, bool zeroed) {
    if (tAllocationsUntilFailure >= 0 && tAllocationsUntilFailure-- == 0) return nullptr;
    void* block = std::malloc(bytes ? bytes : 1);
    if (block == nullptr) return nullptr;
    if (zeroed) std::memset(block, 0, bytes);
    ++tLiveAllocations;
    return block;
}

void Release(void* block) {
    if (block == nullptr) return;
    std::free(block);
    --tLiveAllocations;
}

// ---- BSTR: a 32-bit byte count, then the units, then a zero unit ----

constexpr size_t kBstrPrefix = sizeof(uint32_t);

unsigned char* BstrBlock(BSTR bstr) { return reinterpret_cast<unsigned char*>(bstr) - kBstrPrefix; }

// ---- SAFEARRAY ----

struct ElementType {
    VARTYPE vt;
    uint32_t size;
};

constexpr ElementType kElementTypes[] = {
    {VT_I1, 1}, {VT_UI1, 1}, {VT_I2, 2}, {VT_UI2, 2}, {VT_I4, 4},
    {VT_UI4, 4}, {VT_R4, 4}, {VT_R8, 8}, {VT_I8, 8}, {VT_UI8, 8},
};

uint32_t ElementSize(VARTYPE vt) {
    for (const ElementType& type : kElementTypes) {
        if (type.vt == vt) return type.size;
    }
    return 0;
}

constexpr VARTYPE kScalarTypes[] = {VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_R4, VT_R8, VT_I1,
                                    VT_UI1,   VT_UI2,  VT_UI4, VT_I8, VT_UI8};

bool IsScalarType(VARTYPE vt) {
    for (VARTYPE scalar : kScalarTypes) {
        if (scalar == vt) return true;
    }
    return false;
}

bool IsSupportedType(VARTYPE vt) {
    if (vt == VT_BSTR) return true;  // the most common by far
    if (vt & VT_ARRAY) return ElementSize(static_cast<VARTYPE>(vt & ~VT_ARRAY)) != 0;
    return IsScalarType(vt);
}

size_t DescriptorSize(uint32_t dimensions) {
    return sizeof(SAFEARRAY) + (dimensions - 1) * sizeof(SAFEARRAYBOUND);
}

// The bytes of all elements, or false when they do not fit a size_t.
bool DataSize(const SAFEARRAY* array, size_t* bytes) {
    size_t total = array->cbElements;
    for (uint32_t i = 0; i < array->cDims; ++i) {
        const size_t count = array->rgsabound[i].cElements;
        if (count != 0 && total > std::numeric_limits<size_t>::max() / count) return false;
        total *= count;
    }
    *bytes = total;
    return true;
}

// A new array shaped like the given descriptor, its data zero-filled.
SAFEARRAY* AllocateArray(uint32_t dimensions, uint32_t elementSize, const SAFEARRAYBOUND* bounds) {
    auto* array = static_cast<SAFEARRAY*>(Allocate(DescriptorSize(dimensions), true));
    if (array == nullptr) return nullptr;
    array->cDims = static_cast<uint16_t>(dimensions);
    array->cbElements = elementSize;
    std::memcpy(array->rgsabound, bounds, dimensions * sizeof(SAFEARRAYBOUND));
    size_t bytes = 0;
    if (!DataSize(array, &bytes) || (array->pvData = Allocate(bytes, true)) == nullptr) {
        Release(array);
        return nullptr;
    }
    return array;
}

// Windows keeps the bounds in reverse order of the dimensions.
const SAFEARRAYBOUND* BoundOf(const SAFEARRAY* array, uint32_t dimension) {
    if (array == nullptr || dimension < 1 || dimension > array->cDims) return nullptr;
    return &array->rgsabound[array->cDims - dimension];
}

SAFEARRAY* CopyArray(const SAFEARRAY* source) {
    SAFEARRAY* copy = AllocateArray(source->cDims, source->cbElements, source->rgsabound);
    size_t bytes = 0;
    if (copy != nullptr && DataSize(source, &bytes) && bytes != 0) std::memcpy(copy->pvData, source->pvData, bytes);
    return copy;
}

}  // namespace

extern "C" {

ZARVO_API BSTR SysAllocStringLen(const OLECHAR* str, uint32_t len) {
    if (len > (std::numeric_limits<uint32_t>::max() - kBstrPrefix - sizeof(OLECHAR)) / sizeof(OLECHAR)) {
        return nullptr;
    }
    const size_t textBytes = size_t{len} * sizeof(OLECHAR);
    auto* block = static_cast<unsigned char*>(Allocate(kBstrPrefix + textBytes + sizeof(OLECHAR), false));
    if (block == nullptr) return nullptr;
    const auto byteCount = static_cast<uint32_t>(textBytes);
    std::memcpy(block, &byteCount, kBstrPrefix);
    auto* text = reinterpret_cast<OLECHAR*>(block + kBstrPrefix);
    if (str != nullptr) std::memcpy(text, str, textBytes);
    text[len] = 0;
    return text;
}

ZARVO_API void SysFreeString(BSTR bstr) {
    if (bstr != nullptr) Release(BstrBlock(bstr));
}

ZARVO_API uint32_t SysStringLen(BSTR bstr) {
    if (bstr == nullptr) return 0;
    uint32_t byteCount = 0;
    std::memcpy(&byteCount, BstrBlock(bstr), kBstrPrefix);
    return static_cast<uint32_t>(byteCount / sizeof(OLECHAR));
}

ZARVO_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, uint32_t cDims, SAFEARRAYBOUND* rgsabound) {
    const uint32_t elementSize = ElementSize(vt);
    if (elementSize == 0 || cDims == 0 || cDims > 0xFFFF || rgsabound == nullptr) return nullptr;
    // Stored in reverse order, as Windows keeps them.
    SAFEARRAYBOUND stackBounds[8];
    SAFEARRAYBOUND* reversed = cDims <= 8 ? stackBounds
                                          : static_cast<SAFEARRAYBOUND*>(std::malloc(cDims * sizeof(SAFEARRAYBOUND)));
    if (reversed == nullptr) return nullptr;
    for (uint32_t i = 0; i < cDims; ++i) reversed[i] = rgsabound[cDims - 1 - i];
    SAFEARRAY* array = AllocateArray(cDims, elementSize, reversed);
    if (reversed != stackBounds) std::free(reversed);
    return array;
}

ZARVO_API HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
    if (psa == nullptr || ppvData == nullptr) return E_INVALIDARG;
    ++psa->cLocks;
    *ppvData = psa->pvData;
    return S_OK;
}

ZARVO_API HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
    if (psa == nullptr) return E_INVALIDARG;
    if (psa->cLocks == 0) return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

ZARVO_API HRESULT SafeArrayGetLBound(SAFEARRAY* psa, uint32_t nDim, LONG* plLbound) {
    if (psa == nullptr || plLbound == nullptr) return E_INVALIDARG;
    const SAFEARRAYBOUND* bound = BoundOf(psa, nDim);
    if (bound == nullptr) return DISP_E_BADINDEX;
    *plLbound = bound->lLbound;
    return S_OK;
}

ZARVO_API HRESULT SafeArrayGetUBound(SAFEARRAY* psa, uint32_t nDim, LONG* plUbound) {
    if (psa == nullptr || plUbound == nullptr) return E_INVALIDARG;
    const SAFEARRAYBOUND* bound = BoundOf(psa, nDim);
    if (bound == nullptr) return DISP_E_BADINDEX;
    *plUbound = static_cast<int32_t>(int64_t{bound->lLbound} + int64_t{bound->cElements} - 1);
    return S_OK;
}

ZARVO_API HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (psa == nullptr) return S_OK;
    if (psa->cLocks != 0) return DISP_E_ARRAYISLOCKED;
    Release(psa->pvData);
    Release(psa);
    return S_OK;
}

ZARVO_API void VariantInit(VARIANTARG* pvarg) {
    if (pvarg == nullptr) return;
    std::memset(pvarg, 0, sizeof *pvarg);
    pvarg->vt = VT_EMPTY;
}

ZARVO_API HRESULT VariantClear(VARIANTARG* pvarg) {
    if (pvarg == nullptr) return E_INVALIDARG;
    if (!IsSupportedType(pvarg->vt)) return DISP_E_BADVARTYPE;
    if (pvarg->vt & VT_ARRAY) {
        const HRESULT destroyed = SafeArrayDestroy(pvarg->parray);
        if (FAILED(destroyed)) return destroyed;
    } else if (pvarg->vt == VT_BSTR) {
        SysFreeString(pvarg->bstrVal);
    }
    VariantInit(pvarg);
    return S_OK;
}

ZARVO_API HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
    if (pvargDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
    if (pvargDest == pvargSrc) return S_OK;
    if (!IsSupportedType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
    const HRESULT cleared = VariantClear(pvargDest);
    if (FAILED(cleared)) return cleared;

    VARIANT copy = *pvargSrc;
    if (pvargSrc->vt & VT_ARRAY) {
        if (pvargSrc->parray != nullptr && (copy.parray = CopyArray(pvargSrc->parray)) == nullptr) {
            return E_OUTOFMEMORY;
        }
    } else if (pvargSrc->vt == VT_BSTR && pvargSrc->bstrVal != nullptr) {
        copy.bstrVal = SysAllocStringLen(pvargSrc->bstrVal, SysStringLen(pvargSrc->bstrVal));
        if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
    }
    *pvargDest = copy;
    return S_OK;
}

}  // extern "C"

namespace zarvo::platform {

int64_t LiveValueAllocations() noexcept { return tLiveAllocations; }

void FailValueAllocationAfter(int64_t allocations) noexcept { tAllocationsUntilFailure = allocations; }

}  // namespace zarvo::platform
