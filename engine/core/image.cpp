// Driver images: the image list with reference counts, static export
// tables, shared objects loaded through the host, and export lookups.
// Portable-executable images are never loaded on this platform: driver images
// are shared objects, and the engine's own loader finds nothing.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <numeric>

#include "engine/core/framework_local.h"
#include "engine/core/qv_config.h"
#include "engine/core/qv_device.h"
#include "engine/core/qv_image.h"
#include "engine/core/qv_object.h"
#include "engine/core/qv_token.h"

namespace {

// Keeps driver images on one list in gQvFw.images and resolves their exports by name or ordinal.
// QvImageReference strips the driver extension, returns the listed image if there is one, and
// otherwise loads a shared object through the host and lists it; QvImageDereference undoes this
// once the count runs out. Lookups on host images go to the host library, while static images
// search sorted name arrays that QvImageStaticInit builds from an export table. The core's own
// table becomes such an image, on the same list. The casts from list nodes to images need node to
// sit at the start of qv_image.
qv_image* First() { return reinterpret_cast<qv_image*>(gQvFw.images.head); }
qv_image* Next(qv_image* i) { return reinterpret_cast<qv_image*>(i->node.next); }
bool Valid(const qv_image* i) { return i->node.next != nullptr; }

bool DriverExtension(const char* ext) {
  return QvStrICmp(ext, ".dll") == 0 || QvStrICmp(ext, ".bdd") == 0 || QvStrICmp(ext, ".bed") == 0;
}

// Copies name into out, without a ".dll", ".bdd" or ".bed" extension.
bool BaseName(const char* name, char* out, size_t size) {
  if (!name || strlen(name) >= size) return false;
  strcpy(out, name);
  char* dot = strrchr(out, '.');
  // A dot followed by a slash belongs to a directory, not to an extension: "drv/soft.bdd" becomes
  // "drv/soft", while "v1.2/soft" is left whole.
  if (dot && !strchr(dot, '/') && DriverExtension(dot)) *dot = '\0';
  return true;
}

// The engine's own image loader reads portable-executable images, which
// cannot run here; it finds nothing, and the search goes on to the host.
qv_image* EngineLoad(const char*) { return nullptr; }

qv_image* EngineLoadWith(const char* name, const char* ext) {
  char file[512];
  if (snprintf(file, sizeof file, "%s%s", name, ext) >= static_cast<int>(sizeof file)) return nullptr;
  return EngineLoad(file);
}

// Wraps a host library handle in a new image, which then owns it until QvImageDereference gives it
// back. The identifier, the reference count and the list link are left to QvImageReference.
qv_image* HostLoad(const char* name) {
  void* handle = HostLibraryLoad(name);
  if (!handle) return nullptr;
  auto* image = static_cast<qv_image*>(QvResAllocate(QvFwAnchor(), sizeof(qv_image), QV_MEMORY_IMAGE));
  if (!image) {
    HostLibraryFree(handle);
    return nullptr;
  }
  image->type = QV_IMAGE_HOST;
  image->host_handle = handle;
  return image;
}

// hint is a guess at the index in names and saves the search when it is right. A negative, too
// large or wrong hint falls back to the binary search, which needs names in strcmp order.
void* FindExport(const qv_image* image, const char* name, int hint) {
  if (hint >= 0 && hint < image->n_names && strcmp(image->names[hint], name) == 0)
    return image->functions[image->name_ordinals[hint]];
  const char* const* end = image->names + image->n_names;
  const char* const* it =
      std::lower_bound(image->names, end, name, [](const char* a, const char* b) { return strcmp(a, b) < 0; });
  if (it == end || strcmp(*it, name) != 0) return nullptr;
  // Names are sorted but functions keep the table's order, and name_ordinals links the two. For
  // exports b, a, c the names are a, b, c and name_ordinals is 1, 0, 2: a lookup of a finds
  // position 0, reads 1 and returns functions[1].
  return image->functions[image->name_ordinals[it - image->names]];
}

}  // namespace

// Drops the references this image holds on its imports. An import whose count runs out is released
// in turn, so the calls can go down a chain of images.
void QvImageFreeCallback(void* block, uint8_t, uint32_t) {
  auto* image = static_cast<qv_image*>(block);
  for (uint16_t i = 0; i < image->n_imports; ++i)
    if (image->imports[i]) QvImageDereference(image->imports[i]);
}

// Lists an image without touching its reference count. The node must not be on a list already,
// since a second insertion would overwrite its links and break the chain.
int QvImageAdd(qv_image* image) {
  QvAddHead(&gQvFw.images, &image->node);
  return 1;
}

int QvImageRemove(qv_image* image) {
  QvRemove(&image->node);
  return 1;
}

// Finds a listed image without taking a reference, so this call does not keep the result alive.
// "qvcore1.dll" loses its extension and then matches the identifier "QVCORE1", as case is ignored.
// While the framework is inactive the list is not touched and the answer is null.
qv_image* QvImageFind(const char* name) {
  char base[256];
  if (!gQvFw.active || !BaseName(name, base, sizeof base)) return nullptr;
  for (qv_image* i = First(); Valid(i); i = Next(i))
    if (i->identifier && QvStrICmp(i->identifier, base) == 0) return i;
  return nullptr;
}

// Each successful call adds one reference, which the caller gives back with QvImageDereference.
// Null comes back when the framework is inactive, the name is null or has 256 characters or more,
// the load fails or memory runs out.
qv_image* QvImageReference(const char* name) {
  char base[256];
  if (!gQvFw.active || !BaseName(name, base, sizeof base)) return nullptr;
  if (qv_image* found = QvImageFind(base)) {
    found->ref_count++;
    return found;
  }
  qv_image* image = nullptr;
  // The branches differ in the order of the loaders. As the engine's loader returns null for any
  // name, each branch comes down to one HostLoad with base as it stands, after BaseName has taken
  // off a driver extension.
  const char* dot = strchr(base, '.');
  if (!dot) {
    if (!(image = EngineLoadWith(base, ".BDD")) && !(image = HostLoad(base))) image = EngineLoadWith(base, ".DLL");
  } else if (QvStrICmp(dot, ".bdd") == 0 || QvStrICmp(dot, ".bed") == 0) {
    if (!(image = EngineLoad(base))) image = HostLoad(base);
  } else {
    if (!(image = HostLoad(base))) image = EngineLoad(base);
  }
  if (!image) return nullptr;
  char* id = QvResStrDup(image, base);
  if (!id) {
    // The image has no identifier yet, so QvImageDereference closes the library and frees the
    // block but skips the unlinking. This needs the fields that HostLoad left alone, ref_count
    // among them, to start at zero.
    QvImageDereference(image);
    return nullptr;
  }
  if (char* cut = strchr(id, '.')) *cut = '\0';
  // QvImageDereference takes a set identifier as proof that the image is listed, so this
  // assignment and the QvAddHead below must stay together, with no early return between them.
  image->identifier = id;
  image->ref_count = 1;
  QvAddHead(&gQvFw.images, &image->node);
  return image;
}

// Host images leave the search to the host library. For the others the exact name comes first,
// then the name without a leading underscore, then with one more: "foo" is tried as "foo" and
// "_foo", and "_foo" as "_foo", "foo" and "__foo". The hint goes with the exact name, so the other
// spellings pass -1.
void* QvImageLookupName(qv_image* image, const char* name, int hint) {
  if (!image || !name) return nullptr;
  if (image->type == QV_IMAGE_HOST) return HostLibraryLookupName(image->host_handle, name);
  if (void* f = FindExport(image, name, hint)) return f;
  if (name[0] == '_')
    if (void* f = FindExport(image, name + 1, -1)) return f;
  char prefixed[256];
  if (snprintf(prefixed, sizeof prefixed, "_%s", name) >= static_cast<int>(sizeof prefixed)) return nullptr;
  return FindExport(image, prefixed, -1);
}

void* QvImageLookupOrdinal(qv_image* image, int ordinal) {
  if (!image) return nullptr;
  if (image->type == QV_IMAGE_HOST) return HostLibraryLookupOrdinal(image->host_handle, ordinal);
  // The subtraction is done in 64 bits so that an extreme ordinal cannot wrap into range. With
  // ordinal_base 1, ordinal 1 gives index 0, while ordinal 0 gives -1 and returns null.
  int64_t index = static_cast<int64_t>(ordinal) - image->ordinal_base;
  return index >= 0 && index < image->n_functions ? image->functions[index] : nullptr;
}

// Two references need two calls: the count goes 2, 1, 0 and the release happens on the last. A
// static image is counted too but is not freed whatever the count says, since QvImageStaticInit
// fills an image it did not allocate. Null is accepted.
void QvImageDereference(qv_image* image) {
  if (!image || --image->ref_count > 0 || image->type == QV_IMAGE_STATIC) return;
  if (image->type == QV_IMAGE_HOST) HostLibraryFree(image->host_handle);
  if (image->identifier) QvRemove(&image->node);  // listed once it has a name
  QvResFree(image);
}

// The caller provides the three arrays, each with room for count entries. The image keeps pointers
// to them, to identifier and to the name strings in exports, so all of these must outlive it.
void QvImageStaticInit(qv_image* image, const char* identifier, const qv_image_export* exports, int count,
                       void** functions, const char** names, uint16_t* ordinals) {
  *image = qv_image{};
  for (int i = 0; i < count; ++i) functions[i] = exports[i].function;
  // The indexes are uint16_t, so count may be at most 65536. Sorting them instead of the exports
  // leaves the table in its order, and names then follows the sorted indexes, which is the order
  // FindExport's search needs.
  std::iota(ordinals, ordinals + count, uint16_t{0});
  std::sort(ordinals, ordinals + count,
            [&](uint16_t a, uint16_t b) { return strcmp(exports[a].name, exports[b].name) < 0; });
  for (int i = 0; i < count; ++i) names[i] = exports[ordinals[i]].name;
  image->identifier = identifier;
  image->type = QV_IMAGE_STATIC;
  // The first export has ordinal 1, the next 2 and so on in table order. Putting an entry in the
  // middle therefore shifts the ordinals of those after it, while lookups by name are unaffected.
  image->ordinal_base = 1;
  image->n_functions = count;
  image->functions = functions;
  image->n_names = count;
  image->names = names;
  image->name_ordinals = ordinals;
}

// ---------------------------------------------------------------- the core table

namespace {

// What driver images may call in the core: the framework, memory, resources,
// diagnostics, files, text and library wrappers, lists, registries, the
// scratchpad, tokens and token values, the generic object and container
// methods, devices, the configuration and the lexer. Accessors the program
// itself uses (hooks, the anchor, the image functions) stay out of it.
const qv_image_export kCoreExports[] = {
    QV_IMAGE_EXPORT(QvBegin),
    QV_IMAGE_EXPORT(QvEnd),
    QV_IMAGE_EXPORT(QvFwBegin),
    QV_IMAGE_EXPORT(QvFwEnd),
    QV_IMAGE_EXPORT(QvDiagHandlerSet),
    QV_IMAGE_EXPORT(QvFilesystemSet),
    QV_IMAGE_EXPORT(QvAllocatorSet),
    QV_IMAGE_EXPORT(QvMemAllocate),
    QV_IMAGE_EXPORT(QvMemCalloc),
    QV_IMAGE_EXPORT(QvMemStrDup),
    QV_IMAGE_EXPORT(QvMemFree),
    QV_IMAGE_EXPORT(QvMemInquire),
    QV_IMAGE_EXPORT(QvMemAlign),
    QV_IMAGE_EXPORT(QvResAllocate),
    QV_IMAGE_EXPORT(QvResFree),
    QV_IMAGE_EXPORT(QvResFreeNoCallback),
    QV_IMAGE_EXPORT(QvResAdd),
    QV_IMAGE_EXPORT(QvResRemove),
    QV_IMAGE_EXPORT(QvResClass),
    QV_IMAGE_EXPORT(QvResSize),
    QV_IMAGE_EXPORT(QvResSizeTotal),
    QV_IMAGE_EXPORT(QvResIsChild),
    QV_IMAGE_EXPORT(QvResChildEnum),
    QV_IMAGE_EXPORT(QvResCheck),
    QV_IMAGE_EXPORT(QvResStrDup),
    QV_IMAGE_EXPORT(QvResDump),
    QV_IMAGE_EXPORT(QvResClassIdentifier),
    QV_IMAGE_EXPORT(QvResClassAdd),
    QV_IMAGE_EXPORT(QvResClassRemove),
    QV_IMAGE_EXPORT(QvResClassFind),
    QV_IMAGE_EXPORT(QvResClassFindHook),
    QV_IMAGE_EXPORT(QvResClassAddMany),
    QV_IMAGE_EXPORT(QvResClassRemoveMany),
    QV_IMAGE_EXPORT(QvResClassFindMany),
    QV_IMAGE_EXPORT(QvResClassCount),
    QV_IMAGE_EXPORT(QvResClassEnum),
    QV_IMAGE_EXPORT(QvBlockFill),
    QV_IMAGE_EXPORT(QvBlockCopy),
    QV_IMAGE_EXPORT(QvSwap32),
    QV_IMAGE_EXPORT(QvSwap16),
    QV_IMAGE_EXPORT(QvSwapFloat),
    QV_IMAGE_EXPORT(QvSwapBlock),
    QV_IMAGE_EXPORT(QvQsort),
    QV_IMAGE_EXPORT(QvFailure),
    QV_IMAGE_EXPORT(QvWarning),
    QV_IMAGE_EXPORT(QvFatal),
    QV_IMAGE_EXPORT(_QvAssert),
    QV_IMAGE_EXPORT(_QvUAssert),
    QV_IMAGE_EXPORT(QvAbort),
    QV_IMAGE_EXPORT(QvLastErrorGet),
    QV_IMAGE_EXPORT(QvLastErrorSet),
    QV_IMAGE_EXPORT(_QvExceptionBegin),
    QV_IMAGE_EXPORT(_QvExceptionEnd),
    QV_IMAGE_EXPORT(_QvExceptionThrow),
    QV_IMAGE_EXPORT(_QvExceptionValueFetch),
    QV_IMAGE_EXPORT(_QvExceptionResource),
    QV_IMAGE_EXPORT(QvFileAttributes),
    QV_IMAGE_EXPORT(QvFileOpenRead),
    QV_IMAGE_EXPORT(QvFileOpenWrite),
    QV_IMAGE_EXPORT(QvFileClose),
    QV_IMAGE_EXPORT(QvFileEof),
    QV_IMAGE_EXPORT(QvFileGetChar),
    QV_IMAGE_EXPORT(QvFilePutChar),
    QV_IMAGE_EXPORT(QvFileRead),
    QV_IMAGE_EXPORT(QvFileWrite),
    QV_IMAGE_EXPORT(QvFileGetLine),
    QV_IMAGE_EXPORT(QvFilePutLine),
    QV_IMAGE_EXPORT(QvFileAdvance),
    QV_IMAGE_EXPORT(QvFilePrintf),
    QV_IMAGE_EXPORT(QvSprintf),
    QV_IMAGE_EXPORT(QvVSprintf),
    QV_IMAGE_EXPORT(QvSprintfN),
    QV_IMAGE_EXPORT(QvVSprintfN),
    QV_IMAGE_EXPORT(QvLogPrintf),
    QV_IMAGE_EXPORT(QvSScanf),
    QV_IMAGE_EXPORT(QvVSScanf),
    QV_IMAGE_EXPORT(QvMemCmp),
    QV_IMAGE_EXPORT(QvMemCpy),
    QV_IMAGE_EXPORT(QvMemSet),
    QV_IMAGE_EXPORT(QvStrCat),
    QV_IMAGE_EXPORT(QvStrCmp),
    QV_IMAGE_EXPORT(QvStrICmp),
    QV_IMAGE_EXPORT(QvStrCpy),
    QV_IMAGE_EXPORT(QvStrLen),
    QV_IMAGE_EXPORT(QvStrNCmp),
    QV_IMAGE_EXPORT(QvStrNICmp),
    QV_IMAGE_EXPORT(QvStrNCpy),
    QV_IMAGE_EXPORT(QvStrRChr),
    QV_IMAGE_EXPORT(QvGetEnv),
    QV_IMAGE_EXPORT(QvStrToF),
    QV_IMAGE_EXPORT(QvStrToD),
    QV_IMAGE_EXPORT(QvStrToL),
    QV_IMAGE_EXPORT(QvStrToUL),
    QV_IMAGE_EXPORT(QvIsAlpha),
    QV_IMAGE_EXPORT(QvIsDigit),
    QV_IMAGE_EXPORT(QvIsSpace),
    QV_IMAGE_EXPORT(QvIsPrint),
    QV_IMAGE_EXPORT(QvFloatFloor),
    QV_IMAGE_EXPORT(QvFloatCeil),
    QV_IMAGE_EXPORT(QvFloatSqrt),
    QV_IMAGE_EXPORT(QvFloatPow),
    QV_IMAGE_EXPORT(QvFloatAtan2),
    QV_IMAGE_EXPORT(QvNewList),
    QV_IMAGE_EXPORT(QvAddHead),
    QV_IMAGE_EXPORT(QvAddTail),
    QV_IMAGE_EXPORT(QvRemHead),
    QV_IMAGE_EXPORT(QvRemTail),
    QV_IMAGE_EXPORT(QvInsert),
    QV_IMAGE_EXPORT(QvRemove),
    QV_IMAGE_EXPORT(QvSimpleNewList),
    QV_IMAGE_EXPORT(QvSimpleAddHead),
    QV_IMAGE_EXPORT(QvSimpleRemHead),
    QV_IMAGE_EXPORT(QvSimpleInsert),
    QV_IMAGE_EXPORT(QvSimpleRemove),
    QV_IMAGE_EXPORT(QvNamePatternMatch),
    QV_IMAGE_EXPORT(QvRegistryNew),
    QV_IMAGE_EXPORT(QvRegistryClear),
    QV_IMAGE_EXPORT(QvRegistryAdd),
    QV_IMAGE_EXPORT(QvRegistryAddMany),
    QV_IMAGE_EXPORT(QvRegistryRemove),
    QV_IMAGE_EXPORT(QvRegistryRemoveMany),
    QV_IMAGE_EXPORT(QvRegistryFind),
    QV_IMAGE_EXPORT(QvRegistryFindMany),
    QV_IMAGE_EXPORT(QvRegistryCount),
    QV_IMAGE_EXPORT(QvRegistryEnum),
    QV_IMAGE_EXPORT(QvRegistryNewStatic),
    QV_IMAGE_EXPORT(QvRegistryAddStatic),
    QV_IMAGE_EXPORT(QvRegistryRemoveStatic),
    QV_IMAGE_EXPORT(QvScratchAllocate),
    QV_IMAGE_EXPORT(QvScratchFree),
    QV_IMAGE_EXPORT(QvScratchFlush),
    QV_IMAGE_EXPORT(QvScratchInquire),
    QV_IMAGE_EXPORT(QvScratchString),
    QV_IMAGE_EXPORT(QvScratchStringSize),
    QV_IMAGE_EXPORT(QvTokenCreate),
    QV_IMAGE_EXPORT(QvTokenIdentifier),
    QV_IMAGE_EXPORT(QvTokenType),
    QV_IMAGE_EXPORT(QvTokenCount),
    QV_IMAGE_EXPORT(QvTokenFind),
    QV_IMAGE_EXPORT(QvTokenFindMany),
    QV_IMAGE_EXPORT(QvTokenFindTyped),
    QV_IMAGE_EXPORT(QvTVTemplateAllocate),
    QV_IMAGE_EXPORT(QvTVTemplateFree),
    QV_IMAGE_EXPORT(QvTokenValueQuery),
    QV_IMAGE_EXPORT(QvTokenValueQueryMany),
    QV_IMAGE_EXPORT(QvTokenValueQueryManySize),
    QV_IMAGE_EXPORT(QvTokenValueQueryAll),
    QV_IMAGE_EXPORT(QvTokenValueQueryAllSize),
    QV_IMAGE_EXPORT(QvTokenValueSet),
    QV_IMAGE_EXPORT(QvTokenValueSetMany),
    QV_IMAGE_EXPORT(QvTokenValueDump),
    QV_IMAGE_EXPORT(QvTokenValueCompare),
    QV_IMAGE_EXPORT(QvStringToTokenValue),
    QV_IMAGE_EXPORT(QvLexerAllocate),
    QV_IMAGE_EXPORT(QvLexerCommentSet),
    QV_IMAGE_EXPORT(QvLexerErrorSet),
    QV_IMAGE_EXPORT(QvLexerFree),
    QV_IMAGE_EXPORT(QvLexerPushFile),
    QV_IMAGE_EXPORT(QvLexerPushString),
    QV_IMAGE_EXPORT(QvLexerPop),
    QV_IMAGE_EXPORT(QvLexerDumpSet),
    QV_IMAGE_EXPORT(QvLexerPosition),
    QV_IMAGE_EXPORT(QvLexerTokenError),
    QV_IMAGE_EXPORT(QvParseInteger),
    QV_IMAGE_EXPORT(QvParseFixed),
    QV_IMAGE_EXPORT(QvParseFloat),
    QV_IMAGE_EXPORT(QvParseVectorFixed),
    QV_IMAGE_EXPORT(QvParseVectorFloat),
    QV_IMAGE_EXPORT(QvParseMatrixFixed),
    QV_IMAGE_EXPORT(QvParseMatrixFloat),
    QV_IMAGE_EXPORT(_M_qv_object_query),
    QV_IMAGE_EXPORT(_M_qv_object_queryBuffer),
    QV_IMAGE_EXPORT(_M_qv_object_queryMany),
    QV_IMAGE_EXPORT(_M_qv_object_queryManySize),
    QV_IMAGE_EXPORT(_M_qv_object_queryAll),
    QV_IMAGE_EXPORT(_M_qv_object_queryAllSize),
    QV_IMAGE_EXPORT(_M_qv_object_container_tokensMatchBegin),
    QV_IMAGE_EXPORT(_M_qv_object_container_tokensMatch),
    QV_IMAGE_EXPORT(_M_qv_object_container_tokensMatchEnd),
    QV_IMAGE_EXPORT(_M_qv_object_container_addFront),
    QV_IMAGE_EXPORT(_M_qv_object_container_removeFront),
    QV_IMAGE_EXPORT(_M_qv_object_container_remove),
    QV_IMAGE_EXPORT(_M_qv_object_container_find),
    QV_IMAGE_EXPORT(_M_qv_object_container_findMany),
    QV_IMAGE_EXPORT(_M_qv_object_container_count),
    QV_IMAGE_EXPORT(QvObjectListAllocate),
    QV_IMAGE_EXPORT(QvObjectContainerFree),
    QV_IMAGE_EXPORT(_PRO),
    QV_IMAGE_EXPORT(_EPI),
    QV_IMAGE_EXPORT(QvDevBeginVar),
    QV_IMAGE_EXPORT(QvDevBegin),
    QV_IMAGE_EXPORT(QvDevLastBeginQuery),
    QV_IMAGE_EXPORT(QvDevLastBeginSet),
    QV_IMAGE_EXPORT(QvDevBeginOld),
    QV_IMAGE_EXPORT(QvDevEndOld),
    QV_IMAGE_EXPORT(QvDevPaletteSetOld),
    QV_IMAGE_EXPORT(QvDevPaletteSetEntryOld),
    QV_IMAGE_EXPORT(QvDevAdd),
    QV_IMAGE_EXPORT(QvDevAddStatic),
    QV_IMAGE_EXPORT(QvDevCheckAdd),
    QV_IMAGE_EXPORT(QvDevRemove),
    QV_IMAGE_EXPORT(QvDevFind),
    QV_IMAGE_EXPORT(QvDevFindMany),
    QV_IMAGE_EXPORT(QvDevCount),
    QV_IMAGE_EXPORT(QvDevContainedFind),
    QV_IMAGE_EXPORT(QvDevContainedFindMany),
    QV_IMAGE_EXPORT(QvDevContainedCount),
    QV_IMAGE_EXPORT(QvRendererFacilityFind),
    QV_IMAGE_EXPORT(QvPrimitiveLibraryFind),
    QV_IMAGE_EXPORT(QvGeometryFormatFind),
    QV_IMAGE_EXPORT(QvSystemConfigQueryString),
    QV_IMAGE_EXPORT(QvSystemConfigSetString),
    QV_IMAGE_EXPORT(QvSystemConfigLoad),
};

qv_image* CoreImage() {
  // A function-local static is built on the first call and is the same object after that, so
  // QvImageCoreRemove unlinks the very node that QvImageCoreAdd linked. Those two calls have to
  // alternate, as neither checks whether the image is listed.
  static QvStaticImage core("QVCORE1", kCoreExports);
  return &core.image;
}

}  // namespace

int QvImageCoreAdd() { return QvImageAdd(CoreImage()); }
int QvImageCoreRemove() { return QvImageRemove(CoreImage()); }
