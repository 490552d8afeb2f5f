// Driver images: reference counts, the search by extension, static export
// tables and lookups by name and ordinal.
#include <algorithm>
#include <cstring>

#include "engine/core/qv_config.h"
#include "engine/core/qv_device.h"
#include "engine/core/qv_image.h"
#include "support/engine_fixture.h"

namespace {

using Images = EngineTest;

TEST_F(Images, ANameWithAndWithoutItsExtensionIsOneImage) {
  // The extension is dropped from the identifier. That is why the later lookups by other
  // spellings, TESTDRV and testdrv.DLL, arrive at this same image.
  qv_image* a = QvImageReference("testdrv.bdd");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->type, QV_IMAGE_HOST);
  EXPECT_STREQ(a->identifier, "testdrv");
  qv_image* b = QvImageReference("TESTDRV");
  EXPECT_EQ(b, a);
  EXPECT_EQ(a->ref_count, 2);
  // Finding does not add a reference. The two taken above are the ones given back below.
  EXPECT_EQ(QvImageFind("testdrv.DLL"), a);
  QvImageDereference(a);
  EXPECT_EQ(QvImageFind("testdrv"), a);
  // This gives back the last reference, so from here on a must not be followed; the check goes by
  // name instead.
  QvImageDereference(a);
  EXPECT_EQ(QvImageFind("testdrv"), nullptr);
}

TEST_F(Images, TheTestDriverBeginsThroughItsEntry) {
  qv_image* image = QvImageReference("testdrv");
  ASSERT_NE(image, nullptr);
  // The lookup returns an untyped address, so the cast has to agree with the signature the driver
  // gives its entry.
  auto begin = reinterpret_cast<qv_driver_begin_cbfn>(QvImageLookupName(image, "QvDrv1Begin", 0));
  ASSERT_NE(begin, nullptr);
  EXPECT_EQ(QvImageLookupName(image, "NoSuchEntry", 0), nullptr);
  // Images loaded from the host's libraries are found by name; looking up an ordinal gives null.
  EXPECT_EQ(QvImageLookupOrdinal(image, 1), nullptr);
  qv_device* dev = begin("direct");
  ASSERT_NE(dev, nullptr);
  EXPECT_STREQ(dev->dispatch->identifier(dev), "TESTDRV");
  // The device goes before its image: its dispatch functions are code inside that image and could
  // not be called once it was unloaded.
  dev->dispatch->free(dev);
  QvImageDereference(image);

  qv_device* added = nullptr;
  ASSERT_EQ(QvDevAdd(&added, "testdrv.bdd", "added"), QV_OK);
  // The reference taken by hand has been given back, so this single one belongs to the added
  // device.
  EXPECT_EQ(QvImageFind("testdrv")->ref_count, 1);
  EXPECT_EQ(QvDevAdd(&added, "nosuchdriver", nullptr), QV_ERR_FAILED);
  EXPECT_TRUE(RecordingDiag::Failures().empty());  // a missing image is silent
}

TEST_F(Images, CoreExportsAreFoundWithOrWithoutTheirUnderscore) {
  qv_image* core = QvImageReference("QVCORE1");
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(core->type, QV_IMAGE_STATIC);
  void* allocate = reinterpret_cast<void*>(&QvMemAllocate);
  // The table spells its names with a leading underscore, and a lookup without it must reach the
  // same function.
  EXPECT_EQ(QvImageLookupName(core, "_QvMemAllocate", 0), allocate);
  EXPECT_EQ(QvImageLookupName(core, "QvMemAllocate", 0), allocate);
  // The last argument is a position to try first. When another name is found there, the search
  // must still go on to the right one.
  EXPECT_EQ(QvImageLookupName(core, "QvMemAllocate", 3), allocate);  // a hint at another name
  EXPECT_EQ(QvImageLookupName(core, "_QvNoSuchThing", 0), nullptr);
  // The order is by byte value with strcmp, so case counts. A new export has to be put in its
  // sorted place in the table.
  EXPECT_TRUE(std::is_sorted(core->names, core->names + core->n_names,
                             [](const char* x, const char* y) { return strcmp(x, y) < 0; }));
  // Ordinals run from ordinal_base to ordinal_base + n_functions - 1. The two lookups below fall
  // just outside either end and must give null.
  EXPECT_EQ(QvImageLookupOrdinal(core, core->ordinal_base), core->functions[0]);
  EXPECT_EQ(QvImageLookupOrdinal(core, core->ordinal_base - 1), nullptr);
  EXPECT_EQ(QvImageLookupOrdinal(core, core->ordinal_base + core->n_functions), nullptr);
  QvImageDereference(core);
  // One more than was taken. For a static image, going below its count must not remove it.
  QvImageDereference(core);
  EXPECT_EQ(QvImageFind("qvcore1"), core);  // static images stay

  qv_image* host = QvImageFind("QVHOST1");
  ASSERT_NE(host, nullptr);
  // An exact count, so an export added to the host table or taken from it must be matched here.
  EXPECT_EQ(host->n_functions, 50);
  EXPECT_EQ(QvImageLookupName(host, "HostInfo", 0), reinterpret_cast<void*>(&HostInfo));
  EXPECT_NE(QvImageFind("QVPMAP1"), nullptr);  // added by the pixelmap library's begin
}

TEST_F(Images, TheCoreTableHoldsTheEngineFunctionsDriversMayCall) {
  qv_image* core = QvImageFind("QVCORE1");
  ASSERT_NE(core, nullptr);
  // Functions and names are equal in number, so no export is reachable by ordinal alone.
  EXPECT_EQ(core->n_functions, 213);
  EXPECT_EQ(core->n_names, 213);
  // A sample across the kinds of names in the table: plain functions, object methods with the _M_
  // prefix, and the two short profiling-style entries.
  for (const char* name : {"_QvBegin", "_QvMemAllocate", "_QvExceptionBegin", "_QvStrToUL", "_QvRegistryFind",
                           "_QvStringToTokenValue", "_M_qv_object_queryMany", "_M_qv_object_container_count", "_PRO",
                           "_EPI", "_QvDevPaletteSetEntryOld", "_QvSystemConfigLoad", "_QvParseMatrixFloat"})
    EXPECT_NE(QvImageLookupName(core, name, 0), nullptr) << name;
  // The program's own accessors and the image functions are not offered.
  for (const char* name :
       {"_QvImageReference", "_QvImageLookupName", "_QvFwAnchor", "_QvAppHooksSet", "_QvDiagHandler",
        "_QvLastErrorValueGet", "_QvListEmpty", "_QvFileName", "_QvFullBegin", "_QvPixelmapAllocate"})
    EXPECT_EQ(QvImageLookupName(core, name, 0), nullptr) << name;
}

}  // namespace
