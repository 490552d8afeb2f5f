// The host layer: machine description, platform libraries, the services a
// DOS extender would give, and configuration sources this platform lacks.
#include <cstring>

#include "engine/core/qv_config.h"
#include "support/engine_fixture.h"

namespace {

using Host = EngineTest;

TEST_F(Host, InfoDescribesTheProcessor) {
  host_info info{};
  ASSERT_EQ(HostInfo(&info, sizeof info), QV_OK);
  // The size is written into the structure itself, which lets a caller with a smaller buffer learn
  // what is needed, as the short call below does.
  EXPECT_EQ(info.size, 56u);
  EXPECT_STREQ(info.identifier, "Microsoft WIN32");
  EXPECT_EQ(info.processor_family, static_cast<uint32_t>(INTEL));
  // Other processors may report whichever member of the family they are, so just the range is
  // checked; a 64-bit one must give the highest type.
  EXPECT_GE(info.processor_type, static_cast<uint32_t>(INTEL_386));
  EXPECT_LE(info.processor_type, static_cast<uint32_t>(INTEL_PENTIUM_PRO));
#if defined(__x86_64__)
  EXPECT_EQ(info.processor_type, static_cast<uint32_t>(INTEL_PENTIUM_PRO));
  EXPECT_TRUE(info.capabilities & QV_HOST_CAPS_FPU);
#endif

  uint8_t bytes[64];
  // The fill shows exactly how far the short copy went.
  memset(bytes, 0xAA, sizeof bytes);
  EXPECT_EQ(HostInfo(bytes, 20), QV_ERR_BUFFER_SMALL);
  uint32_t size;
  // Copied out because a byte array need not be aligned for a 32-bit read.
  memcpy(&size, bytes, 4);
  EXPECT_EQ(size, 56u);
  EXPECT_EQ(bytes[19], 0);     // within the identifier's padding
  EXPECT_EQ(bytes[20], 0xAA);  // nothing past the 20 bytes
}

TEST_F(Host, BeginTwiceAndServicesWithoutADosExtender) {
  // The fixture's begin has already started the host layer, so this is the second call.
  EXPECT_EQ(HostBegin(), QV_ERR_ALREADY_BEGUN);
  // Freeing the real-mode selector succeeds, while a number that was not handed out, such as 7, is
  // refused.
  EXPECT_EQ(HostSelectorFree(HostSelectorReal()), QV_OK);
  EXPECT_EQ(HostSelectorFree(7), QV_ERR_FAILED);
  uint16_t sel = 0;
  EXPECT_EQ(HostSelectorAllocate(&sel), QV_ERR_FAILED);
  EXPECT_EQ(HostRealByteRead(0x400, 0x40), 0);
  EXPECT_EQ(HostRealAllocate(16, &sel, &sel), QV_OK);
  // The structure carries the state of the hook: unhooking a blank one fails, hooking it twice
  // fails, and unhooking after a hook succeeds. A null handler is accepted.
  host_interrupt_hook hook{};
  EXPECT_EQ(HostInterruptUnhook(&hook), QV_ERR_NOT_BEGUN);
  EXPECT_EQ(HostInterruptHook(&hook, 9, nullptr), QV_OK);
  EXPECT_EQ(HostInterruptHook(&hook, 9, nullptr), QV_ERR_ALREADY_BEGUN);
  EXPECT_EQ(HostInterruptUnhook(&hook), QV_OK);
  host_regs regs{};
  EXPECT_EQ(HostRegistersGet(&regs), QV_OK);
  EXPECT_EQ(regs.cs, HostSelectorCS());
  EXPECT_STREQ(HostDefaultDevice(), "DDRAW");
  EXPECT_EQ(HostLibraryLoad("nosuchlibrary"), nullptr);
}

TEST_F(Host, ThereIsNoRegistry) {
  // Both outputs start with something in them, to prove that the failing query clears the text and
  // the length.
  char v[32] = "x";
  int len = 5;
  EXPECT_EQ(HostRegistryQuery(nullptr, "SOFTWARE", "ZANDRIX_PATH", v, sizeof v, &len), QV_ERR_FAILED);
  EXPECT_STREQ(v, "");
  EXPECT_EQ(len, 0);
  // Lacking a registry is normal on this platform, so the load fails without a report. WIDTH_I32
  // below is no configuration source at all, and that is reported.
  EXPECT_EQ(QvSystemConfigLoad(REGISTRY_STR, "SOFTWARE", nullptr), QV_ERR_FAILED);
  EXPECT_TRUE(RecordingDiag::Failures().empty());
  EXPECT_EQ(QvSystemConfigLoad(WIDTH_I32, "x", "y"), QV_ERR_FAILED);
  EXPECT_EQ(RecordingDiag::Failures().size(), 1u);
}

TEST_F(Host, AConfigurationValueSetToNothingReadsEmpty) {
  char v[16] = "x";
  // Setting null succeeds and counts as configured: the query returns QV_OK with an empty string,
  // where a string that was not configured fails.
  EXPECT_EQ(QvSystemConfigSetString(ZANDRIX_DEVICES_STR, nullptr), QV_OK);
  EXPECT_EQ(QvSystemConfigQueryString(ZANDRIX_DEVICES_STR, v, sizeof v), QV_OK);
  EXPECT_STREQ(v, "");
}

}  // namespace
