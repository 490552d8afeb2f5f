// The pixelmap library's image "QVPMAP1": the generic, memory and null
// methods and the clip functions, by name, so that driver images can build
// their own method tables from them. The refusals the two-pixelmap dispatch
// uses across devices are the library's own and stay out of it.
#include "engine/core/qv_image.h"
#include "engine/pixelmap/pixelmap_local.h"

namespace {

// Pairs name strings with function addresses in one constant array and wraps that array in a
// static image object. The three macros build a name from a family prefix and a method name, and
// Export drops the function's type so that entries with different signatures fit in the same
// array. QvImagePixelmapTable is the way in: it returns the image, whose addresses must be cast
// back to the right signature before they are called.
template <typename F>
qv_image_export Export(const char* name, F* fn) {
  // Nothing records the signature, so a name bound to the wrong function still compiles and only
  // goes wrong at the call. The name pointer is stored as it is, so it must outlive the table;
  // string literals do.
  return qv_image_export{name, reinterpret_cast<void*>(fn)};
}
// The argument becomes text and joins the prefix at compile time: QV_PM_MEM(fill, QvPmMemFill) is
// named "__M_qv_device_pixelmap_mem_fill". It is never looked up as an identifier, so the compiler
// cannot catch a misspelt method name.
#define QV_PM_MEM(method, fn) Export("__M_qv_device_pixelmap_mem_" #method, fn)
#define QV_PM_GEN(method, fn) Export("__M_qv_device_pixelmap_gen_" #method, fn)
#define QV_PM_NULL(method, fn) Export("__M_qv_device_pixelmap_null_" #method, fn)

// One function may stand under several names when the signatures agree: the mem copy and copyTo
// entries are both QvPmMemCopyTo, and QvPmNullPair serves three null methods. Renaming an entry
// breaks whoever looks it up by the old name, although this library still builds. The clip
// functions spell out their whole names because they take none of the macro prefixes.
const qv_image_export kExports[] = {
    QV_PM_MEM(free, QvPmMemFree),
    QV_PM_MEM(identifier, QvPmMemIdentifier),
    QV_PM_MEM(type, QvPmMemType),
    QV_PM_MEM(isType, QvPmMemIsType),
    QV_PM_MEM(device, QvPmMemDevice),
    QV_PM_MEM(space, QvPmMemSpace),
    QV_PM_MEM(templateQuery, QvPmMemTemplateQuery),
    QV_PM_MEM(validSource, QvPmMemValidSource),
    QV_PM_MEM(resize, QvPmMemResize),
    QV_PM_MEM(match, QvPmMemMatch),
    QV_PM_MEM(allocateSub, QvPmMemAllocateSub),
    QV_PM_MEM(copy, QvPmMemCopyTo),
    QV_PM_MEM(copyTo, QvPmMemCopyTo),
    QV_PM_MEM(copyFrom, QvPmMemCopyFrom),
    QV_PM_MEM(fill, QvPmMemFill),
    QV_PM_MEM(doubleBuffer, QvPmMemRefusePair),
    QV_PM_MEM(copyDirty, QvPmMemRefuseDirty),
    QV_PM_MEM(copyToDirty, QvPmMemRefuseDirty),
    QV_PM_MEM(copyFromDirty, QvPmMemRefuseDirty),
    QV_PM_MEM(fillDirty, QvPmMemRefuseFillDirty),
    QV_PM_MEM(doubleBufferDirty, QvPmMemRefuseDirty),
    QV_PM_MEM(rectangleCopy, QvPmMemRectangleCopyTo),
    QV_PM_MEM(rectangleCopyTo, QvPmMemRectangleCopyTo),
    QV_PM_MEM(rectangleCopyFrom, QvPmMemRectangleCopyFrom),
    QV_PM_MEM(rectangleStretchCopy, QvPmMemRectangleStretchCopy),
    QV_PM_MEM(rectangleStretchCopyTo, QvPmMemRectangleStretchCopy),
    QV_PM_MEM(rectangleStretchCopyFrom, QvPmMemRectangleStretchCopy),
    QV_PM_MEM(rectangleFill, QvPmMemRectangleFill),
    QV_PM_MEM(pixelSet, QvPmMemPixelSet),
    QV_PM_MEM(line, QvPmMemLine),
    QV_PM_MEM(copyBits, QvPmMemCopyBits),
    QV_PM_MEM(rowSize, QvPmMemRowSize),
    QV_PM_MEM(rowQuery, QvPmMemRowQuery),
    QV_PM_MEM(rowSet, QvPmMemRowSet),
    QV_PM_MEM(pixelQuery, QvPmMemPixelQuery),
    QV_PM_MEM(pixelAddressQuery, QvPmMemPixelAddressQuery),
    QV_PM_MEM(pixelAddressSet, QvPmMemPixelAddressSet),
    QV_PM_MEM(originSet, QvPmMemOriginSet),

    QV_PM_GEN(copy, QvPmGenCopy),
    QV_PM_GEN(copyTo, QvPmGenCopyTo),
    QV_PM_GEN(copyFrom, QvPmGenCopyFrom),
    QV_PM_GEN(fill, QvPmGenFill),
    QV_PM_GEN(doubleBuffer, QvPmGenDoubleBuffer),
    QV_PM_GEN(copyDirty, QvPmGenCopyDirty),
    QV_PM_GEN(copyToDirty, QvPmGenCopyToDirty),
    QV_PM_GEN(copyFromDirty, QvPmGenCopyFromDirty),
    QV_PM_GEN(fillDirty, QvPmGenFillDirty),
    QV_PM_GEN(doubleBufferDirty, QvPmGenDoubleBufferDirty),
    QV_PM_GEN(rectangle, QvPmGenRectangle),
    QV_PM_GEN(rectangle2, QvPmGenRectangle2),
    QV_PM_GEN(line, QvPmGenLine),
    QV_PM_GEN(copyBits, QvPmGenCopyBits),
    QV_PM_GEN(text, QvPmGenText),
    QV_PM_GEN(textBounds, QvPmGenTextBounds),
    QV_PM_GEN(flush, QvPmGenFlush),
    QV_PM_GEN(synchronise, QvPmGenSynchronise),
    QV_PM_GEN(directLock, QvPmGenDirectLock),
    QV_PM_GEN(directUnlock, QvPmGenDirectUnlock),

    QV_PM_NULL(resize, QvPmNullResize),
    QV_PM_NULL(copyTo, QvPmNullPair),
    QV_PM_NULL(copyFrom, QvPmNullPair),
    QV_PM_NULL(fill, QvPmNullFill),
    QV_PM_NULL(doubleBuffer, QvPmNullPair),
    QV_PM_NULL(copyDirty, QvPmNullDirty),
    QV_PM_NULL(copyToDirty, QvPmNullDirty),
    QV_PM_NULL(copyFromDirty, QvPmNullDirty),
    QV_PM_NULL(fillDirty, QvPmNullFillDirty),
    QV_PM_NULL(doubleBufferDirty, QvPmNullDirty),
    QV_PM_NULL(rectangleCopyTo, QvPmNullRectangleCopy),
    QV_PM_NULL(rectangleCopyFrom, QvPmNullRectangleCopy),
    QV_PM_NULL(rectangleStretchCopyTo, QvPmNullStretchCopy),
    QV_PM_NULL(rectangleStretchCopyFrom, QvPmNullStretchCopy),
    QV_PM_NULL(rectangleFill, QvPmNullRectangleFill),
    QV_PM_NULL(pixelSet, QvPmNullPixelSet),
    QV_PM_NULL(copyBits, QvPmNullCopyBits),
    QV_PM_NULL(pixelQuery, QvPmNullPixelQuery),
    QV_PM_NULL(pixelAddressQuery, QvPmNullPixelAddressQuery),
    QV_PM_NULL(pixelAddressSet, QvPmNullPixelAddressSet),

    Export("_PixelmapPointClip", PixelmapPointClip),
    Export("_PixelmapLineClip", PixelmapLineClip),
    Export("_PixelmapRectangleClip", PixelmapRectangleClip),
    Export("_PixelmapRectangleClipTwo", PixelmapRectangleClipTwo),
    Export("_PixelmapCopyBitsClip", PixelmapCopyBitsClip),
};

}  // namespace

// The function-local static is built on the first call, once even if threads race, and lasts until
// the program exits. Every call returns the same pointer, which the caller must not free.
qv_image* QvImagePixelmapTable() {
  static QvStaticImage table("QVPMAP1", kExports);
  return &table.image;
}
