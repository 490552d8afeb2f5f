// Engine objects through their dispatch tables, and the generic container.
#include <vector>

#include "engine/core/qv_object.h"
#include "support/engine_fixture.h"
#include "support/fake_driver.h"

namespace {

using fake_driver::Obj;

qv_object* O(Obj* o) { return reinterpret_cast<qv_object*>(o); }

class Objects : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    dev = fake_driver::Begin("FAKE", 16, "");
    c = dev;
    d = QvContainerDispatch(c);
    ASSERT_EQ(d->removeFront(c, &facility), QV_OK);  // start from an empty container
  }
  void TearDown() override {
    QvResFree(dev);
    EngineTest::TearDown();
  }
  // Adds a pixelmap-like object of that name and width; each newer one goes to the head.
  Obj* Add(const char* name, int32_t width) {
    qv_token_value tv[] = {{WIDTH_I32, QvValueInt(width)}, {}};
    qv_pixelmap* pm = nullptr;
    auto* out = reinterpret_cast<const qv_output_facility_dispatch*>(facility->dispatch);
    out->pixelmapNew(reinterpret_cast<qv_object_container*>(facility), &pm, tv);
    auto* o = reinterpret_cast<Obj*>(pm);
    o->identifier = name;
    EXPECT_EQ(d->addFront(c, O(o)), QV_OK);
    return o;
  }
  qv_device* dev = nullptr;
  qv_object_container* c = nullptr;
  const qv_object_container_dispatch* d = nullptr;
  qv_object* facility = nullptr;
};

TEST(ObjectLayout, SharedHelpersFillTheGenericSlots) {
  EXPECT_EQ(fake_driver::kObjectTable.queryAllSize, _M_qv_object_queryAllSize);
  EXPECT_EQ(fake_driver::kContainerTable.count, _M_qv_object_container_count);
}

TEST_F(Objects, QueriesGoThroughTheClassTemplate) {
  qv_object* f = facility;
  qv_value v{};
  EXPECT_EQ(f->dispatch->query(f, &v, PIXEL_BITS_I32), QV_OK);
  EXPECT_EQ(v.i, 16);
  EXPECT_EQ(f->dispatch->query(f, &v, IDENTIFIER_CSTR), QV_ERR_BUFFER_SMALL);  // needs room for the copy
  char buffer[16];
  EXPECT_EQ(f->dispatch->queryBuffer(f, &v, buffer, sizeof buffer, IDENTIFIER_CSTR), QV_OK);
  EXPECT_STREQ(v.s, "output");
  EXPECT_EQ(f->dispatch->query(f, &v, WIDTH_I32), QV_ERR_TOKEN_UNKNOWN);
  size_t size = 0;
  EXPECT_EQ(f->dispatch->queryAllSize(f, &size), QV_OK);
  std::vector<qv_token_value> all(size / sizeof(qv_token_value) + 1);
  ASSERT_EQ(f->dispatch->queryAll(f, all.data(), size), QV_OK);
  EXPECT_EQ(all[1].t, PIXEL_BITS_I32);
  EXPECT_EQ(all[2].t, 0);
  EXPECT_EQ(f->dispatch->type(f), OUTPUT_FACILITY);
  EXPECT_EQ(f->dispatch->device(f), dev);
  QvResFree(f);
}

TEST_F(Objects, FindKeepsTheEarliestAddedAndFindManyListsNewestFirst) {
  Obj* first = Add("twin", 1);
  Obj* second = Add("twin", 2);
  Add("other", 3);
  qv_object* found = nullptr;
  EXPECT_EQ(d->find(c, &found, 0, "TWIN", nullptr), QV_OK);
  EXPECT_EQ(found, O(first));
  qv_object* many[3] = {};
  int32_t n = 0;
  EXPECT_EQ(d->findMany(c, many, 3, &n, 0, "twin", nullptr), QV_OK);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(many[0], O(second));
  EXPECT_EQ(d->findMany(c, many, 0, &n, 0, nullptr, nullptr), QV_ERR_BUFFER_SMALL);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(d->findMany(c, many, 0, &n, 0, "none", nullptr), QV_OK);
  EXPECT_EQ(d->count(c, &n, DEVICE_PIXELMAP, "*", nullptr), QV_OK);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(d->count(c, &n, OUTPUT_FACILITY, nullptr, nullptr), QV_OK);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(d->find(c, &found, 0, "none", nullptr), QV_ERR_FAILED);
}

TEST_F(Objects, TokenMatchingComparesWhatEachObjectAnswers) {
  ASSERT_EQ(d->addFront(c, facility), QV_OK);  // answers no WIDTH_I32
  Add("wide", 100);                            // newer: matched first
  qv_token_value want[] = {{WIDTH_I32, QvValueInt(5)}, {}};
  qv_object* found = nullptr;
  // The facility does not answer the width, so the wanted value stands and it
  // matches, whatever the pixelmap before it answered.
  EXPECT_EQ(d->find(c, &found, 0, nullptr, want), QV_OK);
  EXPECT_EQ(found, facility);
  want[0].v = QvValueInt(100);
  int32_t n = 0;
  EXPECT_EQ(d->count(c, &n, 0, nullptr, want), QV_OK);
  EXPECT_EQ(n, 2);
  qv_token_value bits[] = {{PIXEL_BITS_I32, QvValueInt(8)}, {}};
  EXPECT_EQ(d->count(c, &n, 0, nullptr, bits), QV_OK);
  EXPECT_EQ(n, 0);
}

TEST_F(Objects, RemovingAndFreeingObjects) {
  Obj* a = Add("a", 1);
  Add("b", 2);
  qv_object* out = nullptr;
  EXPECT_EQ(d->remove(c, facility), QV_ERR_FAILED);  // not in the list
  EXPECT_EQ(d->remove(c, O(a)), QV_OK);
  EXPECT_EQ(d->removeFront(c, &out), QV_OK);
  EXPECT_STREQ(out->dispatch->identifier(out), "b");
  EXPECT_EQ(d->removeFront(c, &out), QV_ERR_FAILED);
  EXPECT_EQ(out, nullptr);

  Add("keep", 1);
  Add("drop", 2);
  Add("drop", 3);
  fake_driver::gFrees = 0;
  EXPECT_EQ(QvObjectContainerFree(c, 0, "drop", nullptr), QV_OK);
  EXPECT_EQ(fake_driver::gFrees, 2);
  int32_t n = 0;
  d->count(c, &n, 0, nullptr, nullptr);
  EXPECT_EQ(n, 1);
  // Freeing the device's resource tree ends every object block in it once:
  // the device, the facility and the three pixelmaps still allocated under it.
  fake_driver::gFrees = 0;
  QvResFree(dev);
  EXPECT_EQ(fake_driver::gFrees, 5);
  dev = nullptr;
}

}  // namespace
