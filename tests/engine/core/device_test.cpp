// Devices: static drivers, the device table, beginning a device from its
// string, and drivers held by the shared-object test image.
#include <string>

#include "engine/core/framework_local.h"
#include "engine/core/qv_config.h"
#include "engine/core/qv_device.h"
#include "engine/core/qv_image.h"
#include "support/engine_fixture.h"
#include "support/fake_driver.h"

namespace {

using fake_driver::Obj;

// The two drivers differ just in name and depth, 16 against 8, so a test can tell which of them
// answered a lookup.
qv_device* Begin16(const char* args) { return fake_driver::Begin("SCREEN16", 16, args); }
qv_device* Begin8(const char* args) { return fake_driver::Begin("SCREEN8", 8, args); }
// Stands for a driver that cannot begin: it hands back no device, and adding it must then fail.
qv_device* BeginNothing(const char*) { return nullptr; }

Obj* AsObj(void* p) { return static_cast<Obj*>(p); }

// Every test here starts with two devices, screen16 ahead of screen8, on an engine already begun
// by the base fixture. That order is part of the expectations below.
class Devices : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // screen16 has to be added first: a lookup with a null pattern returns the first device in the
    // table, and several tests count on it being this one.
    ASSERT_EQ(QvDevAddStatic(&screen16, Begin16, "a16"), QV_OK);
    ASSERT_EQ(QvDevAddStatic(&screen8, Begin8, nullptr), QV_OK);
  }
  qv_device* screen16 = nullptr;
  qv_device* screen8 = nullptr;
};

TEST_F(Devices, StaticDriversAreFoundInTableOrder) {
  qv_device* dev = nullptr;
  EXPECT_EQ(QvDevFind(&dev, nullptr), QV_OK);
  EXPECT_EQ(dev, screen16);
  // The driver calls itself SCREEN8, so this lookup also shows that case is ignored.
  EXPECT_EQ(QvDevFind(&dev, "screen8"), QV_OK);
  EXPECT_EQ(dev, screen8);
  EXPECT_STREQ(AsObj(screen16)->args, "a16");
  EXPECT_EQ(QvDevFind(&dev, "nothing"), QV_ERR_FAILED);
  int32_t n = 0;
  EXPECT_EQ(QvDevCount(&n, "SCREEN*"), QV_OK);
  EXPECT_EQ(n, 2);
  // Two devices match but there is one slot. The call fails with QV_ERR_BUFFER_SMALL and n comes
  // back as 1, the number of slots, not the 2 matches.
  qv_device* many[1];
  EXPECT_EQ(QvDevFindMany(many, &n, 1, "SCREEN*"), QV_ERR_BUFFER_SMALL);
  EXPECT_EQ(n, 1);
  // A begin function that returns null leaves nothing to register, so the add itself fails.
  EXPECT_EQ(QvDevAddStatic(&dev, BeginNothing, nullptr), QV_ERR_FAILED);
  qv_object* facilities[2];
  // The capacity comes before the count pointer here, the reverse of QvDevFindMany above. Both
  // devices hold one output facility, hence 2.
  EXPECT_EQ(QvDevContainedFindMany(facilities, 2, &n, OUTPUT_FACILITY, nullptr, nullptr), QV_OK);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(QvDevContainedCount(&n, OUTPUT_FACILITY, nullptr, nullptr), QV_OK);
  EXPECT_EQ(n, 2);
}

TEST_F(Devices, TheTableGrowsBySixteen) {
  // The fixture's 2 devices and these 15 make 17, one more than the first 16 places, so the
  // capacity goes to 32. A null first argument is accepted when the caller does not need the
  // device pointer.
  for (int i = 0; i < 15; ++i) ASSERT_EQ(QvDevAddStatic(nullptr, Begin8, nullptr), QV_OK);
  EXPECT_EQ(gQvFw.device_capacity, 32);  // the 17th device
  int32_t n = 0;
  QvDevCount(&n, nullptr);
  EXPECT_EQ(n, 17);
  // With the first entry gone, the null pattern must reach the next device in order, screen8.
  EXPECT_EQ(QvDevRemove(screen16), QV_OK);
  qv_device* dev = nullptr;
  QvDevFind(&dev, nullptr);
  EXPECT_EQ(dev, screen8);
}

TEST_F(Devices, ADeviceBeginsFromItsStringWithExtraPairsMerged) {
  qv_pixelmap* pm = nullptr;
  // The text up to the first comma names the device. Spaces around it and its case do not matter,
  // and w and h set the width and height.
  ASSERT_EQ(QvDevBegin(&pm, " screen16 ,w=320,h=200"), QV_OK);
  EXPECT_EQ(AsObj(pm)->width, 320);
  EXPECT_EQ(AsObj(pm)->height, 200);
  EXPECT_EQ(AsObj(pm)->device, AsObj(screen16));
  EXPECT_EQ(QvDevLastBeginQuery(), pm);

  int window = 0;
  // The extra arguments are token and value in turn, and the final 0 ends them. Without it the
  // call would read on past its arguments.
  ASSERT_EQ(QvDevBeginVar(&pm, "SCREEN16,width=320", WIDTH_I32, 640, WINDOW_HANDLE_H, &window, 0), QV_OK);
  EXPECT_EQ(AsObj(pm)->width, 640);  // the extra pair replaced the string's
  EXPECT_EQ(AsObj(pm)->window, &window);

  // Any device: the first output facility that matches the pairs.
  ASSERT_EQ(QvDevBegin(&pm, "*,pixel_bits=8,w=1"), QV_OK);
  // screen16 comes first in the table but has 16 bits, so pixel_bits=8 passes over it and picks
  // screen8.
  EXPECT_EQ(AsObj(pm)->device, AsObj(screen8));
  EXPECT_EQ(QvDevBegin(&pm, ",b=4"), QV_ERR_FAILED);
  // Naming a device does not overrule the pairs: a depth of 8 asked of the 16-bit device matches
  // no facility.
  EXPECT_EQ(QvDevBegin(&pm, "screen16,b=8"), QV_ERR_FAILED);
  EXPECT_EQ(QvDevBegin(&pm, "NOSUCH"), QV_ERR_FAILED);  // not registered, no image

  // Ending the old way must also drop the record of the last pixelmap begun, or the query would go
  // on returning it.
  QvDevEndOld();
  EXPECT_EQ(QvDevLastBeginQuery(), nullptr);
  ASSERT_EQ(QvDevBegin(&pm, "screen16"), QV_OK);
  QvDevRemove(screen16);
  EXPECT_EQ(QvDevLastBeginQuery(), nullptr);  // it went with its device
}

TEST_F(Devices, MoreThanSixtyThreePairsAreReported) {
  std::string text = "SCREEN16";
  for (int i = 0; i < 70; ++i) text += ",w=1";  // the text fills its 62 pairs of room
  qv_pixelmap* pm = nullptr;
  // The width is already in the text and takes no new place, while the height does: 62 + 1 = 63.
  // The empty entry ends the array.
  qv_token_value one[] = {{HEIGHT_I32, QvValueInt(1)}, {WIDTH_I32, QvValueInt(5)}, {}};
  ASSERT_EQ(DevBeginParse(&pm, text.c_str(), one), QV_OK);  // 63 pairs fit
  EXPECT_EQ(AsObj(pm)->height, 1);
  EXPECT_TRUE(RecordingDiag::Failures().empty());
  // Neither the height nor the mode is in the text, so these need 62 + 2 = 64 places, one too
  // many. The begin fails and a single report is made.
  qv_token_value two[] = {{HEIGHT_I32, QvValueInt(1)}, {MODE_U32, QvValueInt(1)}, {}};
  EXPECT_EQ(DevBeginParse(&pm, text.c_str(), two), QV_ERR_FAILED);
  ASSERT_EQ(RecordingDiag::Failures().size(), 1u);
  EXPECT_NE(RecordingDiag::Failures()[0].find("Too many token value pairs"), std::string::npos);
}

TEST_F(Devices, DefaultFacilitiesAreFoundByName) {
  // The fake facilities are named "output": renamed, one serves as the default renderer facility.
  qv_object* f = nullptr;
  ASSERT_EQ(QvDevContainedFind(&f, OUTPUT_FACILITY, nullptr, nullptr), QV_OK);
  // Changing the type and name in place turns the device's own facility into a renderer facility,
  // so no extra driver is needed for the lookup.
  AsObj(f)->type = RENDERER_FACILITY;
  AsObj(f)->identifier = "Default-Renderer-Float";
  qv_object* rf = nullptr;
  EXPECT_EQ(QvRendererFacilityFind(&rf, nullptr, FLOAT), QV_OK);
  EXPECT_EQ(rf, f);
  // The facility's name still ends in Float, so the fixed-point lookup must not accept it.
  EXPECT_EQ(QvRendererFacilityFind(&rf, nullptr, FIXED), QV_ERR_FAILED);  // no such image either
  EXPECT_EQ(QvRendererFacilityFind(&rf, nullptr, 0), QV_ERR_FAILED);
  // The bare name, with no suffix, does serve a fixed-point request.
  AsObj(f)->identifier = "Default-Renderer";
  EXPECT_EQ(QvRendererFacilityFind(&rf, nullptr, FIXED), QV_OK);
  EXPECT_EQ(QvPrimitiveLibraryFind(&rf, nullptr, FLOAT), QV_ERR_FAILED);
  // Puts back the type the facility had, so that the engine is taken down with the object as its
  // driver made it.
  AsObj(f)->type = OUTPUT_FACILITY;
}

// ---------------------------------------------------------------- drivers in images

using ImageDrivers = EngineTest;

TEST_F(ImageDrivers, AnUnregisteredDeviceIsLoadedWithItsConfiguredArguments) {
  // Entries are separated by semicolons, and a comma parts a driver's name from its arguments. The
  // second entry matches testdrv despite its spaces and capitals, which yields the argument text
  // fromconfig.
  QvSystemConfigSetString(ZANDRIX_DEVICES_STR, "other,x; TestDrv ,fromconfig");
  qv_pixelmap* pm = nullptr;
  // No such device is registered, so the begin loads the image of that name. The w=100 goes to the
  // pixelmap and the driver's arguments come from the configuration.
  ASSERT_EQ(QvDevBegin(&pm, "testdrv,w=100"), QV_OK);
  Obj* dev = AsObj(pm)->device;
  EXPECT_STREQ(dev->identifier, "TESTDRV");
  EXPECT_STREQ(dev->args, "fromconfig");
  EXPECT_EQ(AsObj(pm)->width, 100);
  qv_image* image = QvImageFind("testdrv");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->ref_count, 1);
  // The device holds the image's one reference, so neither dev nor image may be used after this
  // call.
  EXPECT_EQ(QvDevRemove(reinterpret_cast<qv_device*>(dev)), QV_OK);
  EXPECT_EQ(QvImageFind("testdrv"), nullptr);  // the last reference went with the device
}

TEST_F(ImageDrivers, TheConfiguredDriverListLoadsOnceBeforeTheFirstLookup) {
  // Either a colon or a comma may come before the arguments. The empty entry is passed over and
  // the missing driver is skipped without a report, which leaves two devices.
  QvSystemConfigSetString(ZANDRIX_DRIVERS_STR, "testdrv:one; missing ;;testdrv.bdd,two");
  int32_t n = 0;
  EXPECT_EQ(QvDevCount(&n, "TESTDRV"), QV_OK);
  EXPECT_EQ(n, 2);
  // Both entries name the same image, with and without its extension, so it is loaded once and
  // referenced twice.
  EXPECT_EQ(QvImageFind("testdrv")->ref_count, 2);
  qv_device* dev = nullptr;
  ASSERT_EQ(QvDevFind(&dev, "testdrv"), QV_OK);
  EXPECT_STREQ(AsObj(dev)->args, "one");
  QvDevCount(&n, nullptr);
  EXPECT_EQ(n, 2);  // not loaded again
  EXPECT_TRUE(RecordingDiag::Failures().empty());
}

}  // namespace
