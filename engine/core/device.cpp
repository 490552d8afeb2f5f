// Engine devices and drivers: the device table, drivers compiled in or held
// by driver images, the configured driver list, beginning a screen device
// from a device string, and the default facilities with their fallbacks.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/core/framework_local.h"
#include "engine/core/qv_config.h"
#include "engine/core/qv_device.h"
#include "engine/core/qv_image.h"
#include "engine/core/token_local.h"

namespace {

// Keeps a table of devices, each with the image that holds its driver, or null for one compiled
// in, and answers searches by walking that table in slot order. While the framework is active, the
// first search also loads the configured driver list, so a search can add devices. Beginning a
// screen finds or adds the named device, asks it for an output facility and has that make the
// pixelmap, which is then remembered here. The default renderer, primitive and format searches ask
// the given objects first, then the devices, and add a fallback device only when both have
// nothing.
qv_pixelmap* gLastBegun = nullptr;

const qv_object_container_dispatch* D(qv_object_container* c) { return QvContainerDispatch(c); }
const char* Identifier(qv_device* d) { return d->dispatch->identifier(d); }

// Begins the driver and puts its device in the first empty slot, so a slot freed by QvDevRemove is
// used again and table order need not be the order of adding. On success the entry holds the image
// reference; on failure the reference is still the caller's to give back.
int Register(qv_device** pdev, qv_driver_begin_cbfn begin, const char* args, qv_image* image) {
  qv_device* dev = begin(args);
  if (!dev) return QV_ERR_FAILED;
  int i = 0;
  while (i < gQvFw.device_capacity && gQvFw.device_table[i].device) ++i;
  // With no empty slot the table grows by 16. If 16 slots are full, the new table has 32 and i,
  // still 16, is the first new one.
  if (i == gQvFw.device_capacity) {
    int capacity = gQvFw.device_capacity + 16;
    auto* table = static_cast<QvDevEntry*>(
        QvResAllocate(QvFwAnchor(), static_cast<uint32_t>(capacity * sizeof(QvDevEntry)), QV_MEMORY_DRIVER));
    if (!table) {
      // The device is in no table yet, so nothing else could end it.
      dev->dispatch->free(dev);
      return QV_ERR_NO_MEMORY;
    }
    memcpy(table, gQvFw.device_table, gQvFw.device_capacity * sizeof(QvDevEntry));
    QvResFree(gQvFw.device_table);
    gQvFw.device_table = table;
    gQvFw.device_capacity = capacity;
  }
  gQvFw.device_table[i] = {dev, image};
  if (pdev) *pdev = dev;
  return QV_OK;
}

// References the image, begins its driver through "QvDrv1Begin" and registers it.
int AddFromImage(qv_device** pdev, const char* name, const char* args) {
  qv_image* image = QvImageReference(name);
  if (!image) return QV_ERR_FAILED;
  auto begin = reinterpret_cast<qv_driver_begin_cbfn>(QvImageLookupName(image, kQvDriverEntry, 0));
  int r = begin ? Register(pdev, begin, args, image) : QV_ERR_FAILED;
  // Only a registered device keeps its image referenced; a missing entry point, a failed begin or
  // a full memory gives the reference back here.
  if (r != QV_OK) QvImageDereference(image);
  return r;
}

// Loads the configured driver list once per framework life; failures are silent.
void LoadDriverList() {
  if (gQvFw.driver_list_loaded || !gQvFw.active) return;
  // Set before the list is read, so a driver that searches the devices while it begins does not
  // start the loading again from within.
  gQvFw.driver_list_loaded = 1;
  char list[256];
  if (QvSystemConfigQueryString(ZANDRIX_DRIVERS_STR, list, sizeof list) != QV_OK) return;
  // Cuts the list up in place. "a,x;b:y" gives device a with arguments "x", then b with "y";
  // without a separator the arguments are null.
  for (char* item = list; item;) {
    char* end = strchr(item, ';');
    if (end) *end++ = '\0';
    char* args = strpbrk(item, ",:");
    if (args) *args++ = '\0';
    char* name = QvTrimBlanks(item);
    // Empty items are skipped, and the result is ignored so that one driver that fails does not
    // keep the later ones from loading.
    if (*name) AddFromImage(nullptr, name, args);
    item = end;
  }
}

// Calls fn on the devices in slot order until it returns false. Table and capacity are read again
// on each turn, so the walk still holds if the table is replaced by a larger one meanwhile.
template <typename Fn>
void EachDevice(Fn fn) {
  LoadDriverList();
  for (int i = 0; i < gQvFw.device_capacity; ++i)
    if (qv_device* d = gQvFw.device_table[i].device)
      if (!fn(d)) return;
}

// The argument string configured for a device name in ZANDRIX_DEVICES_STR.
bool ConfiguredArguments(const char* device, char* out, size_t size) {
  char list[512];
  if (QvSystemConfigQueryString(ZANDRIX_DEVICES_STR, list, sizeof list) != QV_OK) return false;
  for (char* item = list; item;) {
    char* end = strchr(item, ';');
    if (end) *end++ = '\0';
    // Only a comma ends the name here; a colon, which also separates in the driver list, stays
    // part of it.
    char* args = strchr(item, ',');
    if (args) *args++ = '\0';
    if (QvStrICmp(QvTrimBlanks(item), device) == 0) {
      // A device listed without arguments yields an empty string and true, which the caller can
      // tell from a device that is not listed.
      snprintf(out, size, "%s", args ? args : "");
      return true;
    }
    item = end;
  }
  return false;
}

// Parses the argument text and merges the extra pairs into out (kQvDevMaxPairs
// pairs). String values stay in parse_buffer, which the merge never touches.
int MergedPairs(qv_token_value* out, qv_token_value* parse_buffer, size_t parse_size, const char* text,
                const qv_token_value* extra) {
  if (int r = QvStringToTokenValue(parse_buffer, parse_size, text)) return r;
  int n = 0;
  // Stops one short of kQvDevMaxPairs, which leaves room for the zero pair that ends the list.
  for (; parse_buffer[n].t && n < kQvDevMaxPairs - 1; ++n) out[n] = parse_buffer[n];
  // A pair whose token is already present replaces it in place, so the caller's values win over
  // the text. Parsed A=1, B=2 with extra B=3, C=4 gives A=1, B=3, C=4.
  for (; extra && extra->t; ++extra) {
    int i = 0;
    while (i < n && out[i].t != extra->t) ++i;
    if (i == n) {
      if (n == kQvDevMaxPairs - 1) {
        // Ends the list before reporting, so out is terminated on this path too.
        out[n] = {};
        QvFailure("Too many token value pairs");
        return QV_ERR_FAILED;
      }
      ++n;
    }
    out[i] = *extra;
  }
  out[n] = {};
  return QV_OK;
}

bool QueryObject(qv_object* o, int32_t token, qv_object** out) {
  qv_value v{};
  *out = nullptr;
  // A missing object, one without a dispatch and a failed query all leave *out null; a query that
  // succeeds with a null value also counts as not found.
  if (!o || !o->dispatch || o->dispatch->query(o, &v, token) != QV_OK) return false;
  *out = static_cast<qv_object*>(v.p);
  return *out != nullptr;
}

qv_object* ContainedFind(int32_t type, const char* name) {
  qv_object* o = nullptr;
  return QvDevContainedFind(&o, type, name, nullptr) == QV_OK ? o : nullptr;
}

// How the default renderer facility, primitive library or format is found.
struct DefaultSearch {
  const char* typed_name;   // last five characters become "Fixed" or "Float"
  const char* typed_image;  // last character becomes 'x' or 'f'
  const char* plain_name;
  const char* fallback_image;
  int32_t type;
};

// An object already found is returned as it is, whatever the scalar type. Otherwise a typed search
// tries the typed name, the plain name, then the typed image; an untyped one tries only the plain
// name. Both end with the fallback image.
int DefaultFind(qv_object** out, qv_object* found, int32_t scalar_type, const DefaultSearch& s) {
  bool typed = scalar_type == FIXED || scalar_type == FLOAT;
  char name[64], image[16];
  snprintf(name, sizeof name, "%s", s.typed_name);
  snprintf(image, sizeof image, "%s", s.typed_image);
  if (typed) {
    // Overwrites the five placeholder characters and keeps the terminator: for FLOAT
    // "Default-Renderer-00000" becomes "Default-Renderer-Float", and "softrnd0" becomes
    // "softrndf".
    memcpy(name + strlen(name) - 5, scalar_type == FIXED ? "Fixed" : "Float", 5);
    image[strlen(image) - 1] = scalar_type == FIXED ? 'x' : 'f';
  }
  qv_device* dev = nullptr;
  if (!typed) {
    if (!found) found = ContainedFind(s.type, s.plain_name);
  } else if (!found) {
    found = ContainedFind(s.type, name);
    if (!found) found = ContainedFind(s.type, s.plain_name);
    if (!found && QvDevCheckAdd(&dev, image, nullptr) == QV_OK) found = ContainedFind(s.type, name);
  }
  // The lookup after adding covers the whole device table, not just dev, which only receives the
  // result of the add.
  if (!found && QvDevCheckAdd(&dev, s.fallback_image, nullptr) == QV_OK) found = ContainedFind(s.type, s.plain_name);
  *out = found;
  return found ? QV_OK : QV_ERR_FAILED;
}

// A destination's own facility of the given kind, directly or through its output facility.
qv_object* DestinationPart(qv_pixelmap* destination, int32_t token) {
  auto* pm = reinterpret_cast<qv_object*>(destination);
  qv_object* found = nullptr;
  qv_object* output = nullptr;
  // QueryObject clears found before it asks, so falling through to the output facility starts from
  // null.
  if (!pm || QueryObject(pm, token, &found)) return found;
  if (QueryObject(pm, OUTPUT_FACILITY_O, &output)) QueryObject(output, token, &found);
  return found;
}

qv_object* FindIn(qv_object* container, int32_t type) {
  qv_object* o = nullptr;
  if (!container) return nullptr;
  auto* c = static_cast<qv_object_container*>(container);
  return D(c)->find(c, &o, type, nullptr, nullptr) == QV_OK ? o : nullptr;
}

}  // namespace

// Trims blanks at both ends in place.
char* QvTrimBlanks(char* s) {
  while (isspace(static_cast<unsigned char>(*s))) ++s;
  // s may have moved past leading blanks, so callers must go on with the returned pointer, not the
  // one they passed.
  size_t n = strlen(s);
  while (n > 0 && isspace(static_cast<unsigned char>(s[n - 1]))) s[--n] = '\0';
  return s;
}

// ---------------------------------------------------------------- devices

int QvDevAddStatic(qv_device** pdev, qv_driver_begin_cbfn begin, const char* args) {
  if (!begin) return QV_ERR_FAILED;
  // The null image marks a compiled-in driver, for which QvDevRemove has no reference to give
  // back.
  return Register(pdev, begin, args, nullptr);
}

int QvDevAdd(qv_device** pdev, const char* image, const char* args) { return AddFromImage(pdev, image, args); }

// The same text serves as a pattern for the identifiers and, if none matches, as the image name.
// args matter only in that second case; a device already present keeps the ones it began with.
int QvDevCheckAdd(qv_device** pdev, const char* pattern, const char* args) {
  if (QvDevFind(pdev, pattern) == QV_OK) return QV_OK;
  return QvDevAdd(pdev, pattern, args);
}

int QvDevRemove(qv_device* dev) {
  // The last begun pixelmap goes with the device that made it.
  auto* last = reinterpret_cast<qv_object*>(gLastBegun);
  // Must run before the device is freed, because the pixelmap itself is asked which device it
  // belongs to.
  if (last && last->dispatch && last->dispatch->device(last) == dev) gLastBegun = nullptr;
  bool freed = false;
  for (int i = 0; i < gQvFw.device_capacity; ++i) {
    QvDevEntry& e = gQvFw.device_table[i];
    if (e.device != dev) continue;
    if (!freed) dev->dispatch->free(dev);  // a device held twice is ended once
    freed = true;
    // Comes after the device's free, whose code may lie in this image. Each slot holds its own
    // reference, so a device held twice gives back both.
    if (e.image) QvImageDereference(e.image);
    e = {};
  }
  return QV_OK;
}

int QvDevFind(qv_device** pdev, const char* pattern) {
  qv_device* found = nullptr;
  EachDevice([&](qv_device* d) {
    if (QvNamePatternMatch(pattern, Identifier(d))) found = d;
    // Returning false on the first match ends the walk, so the lowest slot wins.
    return !found;
  });
  if (pdev) *pdev = found;
  return found ? QV_OK : QV_ERR_FAILED;
}

int QvDevFindMany(qv_device** devices, int32_t* ndevices, int max_devices, const char* pattern) {
  int32_t n = 0;
  int r = QV_OK;
  EachDevice([&](qv_device* d) {
    if (!QvNamePatternMatch(pattern, Identifier(d))) return true;
    // The error needs a match beyond the room: with max_devices 2, two matches give QV_OK, and a
    // third gives QV_ERR_BUFFER_SMALL with two stored.
    if (n == max_devices) {
      r = QV_ERR_BUFFER_SMALL;
      return false;
    }
    devices[n++] = d;
    return true;
  });
  *ndevices = n;
  return r;
}

int QvDevCount(int32_t* pcount, const char* pattern) {
  int32_t n = 0;
  EachDevice([&](qv_device* d) {
    if (QvNamePatternMatch(pattern, Identifier(d))) ++n;
    return true;
  });
  *pcount = n;
  return QV_OK;
}

int QvDevContainedFind(qv_object** ph, int32_t type, const char* pattern, qv_token_value* tv) {
  qv_object* found = nullptr;
  EachDevice([&](qv_device* d) { return D(d)->find(d, &found, type, pattern, tv) != QV_OK; });
  *ph = found;
  return found ? QV_OK : QV_ERR_FAILED;
}

int QvDevContainedFindMany(qv_object** objects, int max_objects, int32_t* pnum, int32_t type, const char* pattern,
                           qv_token_value* tv) {
  int32_t total = 0;
  int r = QV_OK;
  EachDevice([&](qv_device* d) {
    int32_t n = 0;
    r = D(d)->findMany(d, objects, max_objects, &n, type, pattern, tv);
    // Clamped so that objects cannot pass the end of the array if a device reports more than its
    // room. With room for 4, a device reporting 3 leaves 1; one then reporting 2 moves on by 1,
    // while total becomes 5.
    int32_t stored = n < max_objects ? n : max_objects;
    objects += stored;
    max_objects -= stored;
    total += n;
    return r == QV_OK;
  });
  *pnum = total;
  return r;
}

int QvDevContainedCount(int32_t* pcount, int32_t type, const char* pattern, qv_token_value* tv) {
  int32_t total = 0;
  int r = QV_OK;
  EachDevice([&](qv_device* d) {
    int32_t n = 0;
    r = D(d)->count(d, &n, type, pattern, tv);
    total += n;
    return r == QV_OK;
  });
  *pcount = total;
  return r;
}

// ---------------------------------------------------------------- device begin

int DevBeginParse(qv_pixelmap** ppm, const char* setup_string, const qv_token_value* extra) {
  char text[512];
  if (setup_string) {
    snprintf(text, sizeof text, "%s", setup_string);
  } else if (QvSystemConfigQueryString(DEFAULT_DEVICE_STR, text, sizeof text) != QV_OK) {
    text[0] = '\0';
  }
  char* args = strchr(text, ',');
  if (args) *args++ = '\0';
  const char* name = QvTrimBlanks(text);

  qv_token_value parsed[kQvDevMaxPairs];
  qv_token_value pairs[kQvDevMaxPairs];
  qv_object* facility = nullptr;
  // No particular device is asked for, so the first one in the table that offers an output
  // facility for these pairs is taken.
  if (!*name || strcmp(name, "*") == 0) {
    if (int r = MergedPairs(pairs, parsed, sizeof parsed, args, extra)) return r;
    if (int r = QvDevContainedFind(&facility, OUTPUT_FACILITY, nullptr, pairs)) return r;
  } else {
    qv_device* dev = nullptr;
    if (QvDevFind(&dev, name) != QV_OK) {
      char dev_args[512];
      // Configured arguments go to the driver's begin, so they count only when the device is added
      // here. Those in the setup string go to the facility search and the new pixelmap instead.
      bool configured = ConfiguredArguments(name, dev_args, sizeof dev_args);
      if (int r = QvDevAdd(&dev, name, configured ? dev_args : nullptr)) return r;
    }
    if (int r = MergedPairs(pairs, parsed, sizeof parsed, args, extra)) return r;
    if (int r = D(dev)->find(dev, &facility, OUTPUT_FACILITY, nullptr, pairs)) return r;
  }
  auto* output = static_cast<qv_object_container*>(facility);
  auto* table = reinterpret_cast<const qv_output_facility_dispatch*>(output->dispatch);
  qv_pixelmap* pm = nullptr;
  if (int r = table->pixelmapNew(output, &pm, pairs)) return r;
  // Reached only on success, so a failed begin leaves the earlier pixelmap remembered.
  gLastBegun = pm;
  if (ppm) *ppm = pm;
  return QV_OK;
}

int QvDevBegin(qv_pixelmap** ppm, const char* setup_string) { return DevBeginParse(ppm, setup_string, nullptr); }

int QvDevBeginVar(qv_pixelmap** ppm, const char* setup_string, ...) {
  qv_token_value pairs[kQvDevMaxPairs];
  int n = 0;
  va_list ap;
  va_start(ap, setup_string);
  // Each value is read as what its token's type is passed as.
  for (int32_t t; (t = va_arg(ap, int32_t)) != 0;) {
    if (n == kQvDevMaxPairs - 1) {
      va_end(ap);
      QvFailure("Too many token value pairs");
      return QV_ERR_FAILED;
    }
    int32_t type = QvTokenType(t);
    qv_value v;
    // A float passed through "..." arrives as a double and must be fetched as one; vectors and
    // matrices arrive as pointers. A wrong type here would also misread the arguments after it.
    if (type == FLOAT)
      v = QvValueFloat(static_cast<float>(va_arg(ap, double)));
    else if (PointerValued(type) || (type >= VECTOR2_INTEGER && type <= MATRIX4_FLOAT))
      v = QvValuePointer(va_arg(ap, void*));
    else
      v = QvValueInt(va_arg(ap, int32_t));
    pairs[n++] = {t, v};
  }
  va_end(ap);
  pairs[n] = {};
  return DevBeginParse(ppm, setup_string, pairs);
}

qv_pixelmap* QvDevLastBeginQuery() { return gLastBegun; }
void QvDevLastBeginSet(qv_pixelmap* pm) { gLastBegun = pm; }

qv_pixelmap* QvDevBeginOld(const char* setup_string) {
  // A pixelmap from QvDevBegin or QvDevBeginVar counts as active too, since all of them set
  // gLastBegun.
  if (gLastBegun) {
    QvFailure("Device already active");
    return nullptr;
  }
  qv_pixelmap* pm = nullptr;
  if (QvDevBegin(&pm, setup_string) != QV_OK) {
    QvFailure("Could not start driver");
    return nullptr;
  }
  return pm;
}

void QvDevEndOld() {
  auto* pm = reinterpret_cast<qv_object*>(gLastBegun);
  // Forgotten before it is freed, so code that runs during the free cannot get at it through
  // QvDevLastBeginQuery.
  gLastBegun = nullptr;
  if (pm && pm->dispatch) pm->dispatch->free(pm);
}

// ---------------------------------------------------------------- default facilities

int QvRendererFacilityFind(qv_object** prf, qv_pixelmap* destination, int32_t scalar_type) {
  static constexpr DefaultSearch kSearch{"Default-Renderer-00000", "softrnd0", "Default-Renderer", "softrend",
                                         RENDERER_FACILITY};
  return DefaultFind(prf, DestinationPart(destination, RENDERER_FACILITY_O), scalar_type, kSearch);
}

int QvPrimitiveLibraryFind(qv_object** ppl, qv_pixelmap* destination, int32_t scalar_type) {
  static constexpr DefaultSearch kSearch{"Default-Primitives-00000", "softprm0", "Default-Primitives", "softprim",
                                         PRIMITIVE_LIBRARY};
  return DefaultFind(ppl, DestinationPart(destination, PRIMITIVE_LIBRARY_O), scalar_type, kSearch);
}

int QvGeometryFormatFind(qv_object** pgf, qv_object* renderer, qv_object* renderer_facility, int32_t scalar_type,
                         int32_t format_type) {
  DefaultSearch search{"Default-Format-00000", "softfrm0", "Default-Format", "softform", format_type};
  qv_object* found = FindIn(renderer, format_type);
  if (!found) {
    // Only a caller that gave no facility has the renderer asked for its own; a given one is used
    // as it is.
    if (!renderer_facility) QueryObject(renderer, RENDERER_FACILITY_O, &renderer_facility);
    found = FindIn(renderer_facility, format_type);
  }
  return DefaultFind(pgf, found, scalar_type, search);
}
