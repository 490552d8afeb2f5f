// The track's column grid: building it from the world actor, the cell of a
// point, the cells a camera sees, the radius search and disposal.
#include "game/world/track_columns.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene.h"
#include "game/data/view_options.h"
#include "game/world/actor_transforms.h"
#include "platform/platform.h"
#include "services/actor_helpers.h"
#include "services/fatal_errors.h"
#include "services/memory_classes.h"

tTrack_columns& gTrack_columns = gProgram_state.track;
qv_actor* gTrack_additional_actor;
qv_material* gDefault_track_material;

namespace {

// The default track material takes this entry of the render palette.
constexpr uint8_t kDefault_track_colour_index = 227;

}  // namespace

void CreateDefaultTrackMaterial(const qv_pixelmap* render_palette) {
  qv_material* m = QvMaterialAllocate("gDefault_track_material");
  if (!m) FatalError(kFatal_out_of_memory, "");
  m->index_base = kDefault_track_colour_index;
  m->index_range = 1;
  if (render_palette)
    m->colour = QvPixelmapPixelQuery(const_cast<qv_pixelmap*>(render_palette), -render_palette->origin_x,
                                     kDefault_track_colour_index - render_palette->origin_y) &
                0xFFFFFF;
  m->ka = 1.0f;
  m->kd = 0.0f;
  m->ks = 0.0f;
  QvMaterialAdd(m);
  gDefault_track_material = m;
}
int32_t gNon_car_capacity;
int32_t gInitial_non_car_count;
int gRender_whole_columns = 1;

namespace {

tTrack_column_hooks gHooks;
void (*gRender_add)(qv_actor* actor) = QvZbsSceneRenderAdd;

// The actors of a tree, its root included.
int ActorsInTree(const qv_actor* actor) {
  int n = 1;
  for (const qv_actor* c = actor->children; c; c = c->next) n += ActorsInTree(c);
  return n;
}

// What the visits of one grid build share.
struct tColumn_build {
  tTrack_columns* track;
  const char* file_name;
};

// The world's actor file refused, named from its data folder with why.
[[noreturn]] void RefuseWorld(const char* file_name, const char* why) {
  FatalErrorInFile(kFatal_file_corrupted, nullptr, file_name, 0, false, why);
}

// The cell index of a coordinate: raised to 0 below the grid, lowered to the
// last cell at or beyond its end, then truncated. Cells of no size send a
// point to an edge cell by its side of the origin.
uint8_t CellOf(qv_scalar at, qv_scalar origin, qv_scalar size, uint8_t count) {
  if (count == 0) return 0;
  qv_scalar f = (at - origin) / size;
  if (!(f >= 0)) f = 0;  // also a NaN, which no integer holds
  if (f >= count) f = qv_scalar(count - 1);
  return uint8_t(std::min<int>(int(f), count - 1));
}

void Tag(qv_actor* actor) {
  if (gHooks.tag_smashable_actor) gHooks.tag_smashable_actor(actor);
}

// The smashable model being filled, with its vertices by position and texture
// coordinates so that a corner finds its equal without a search.
struct tSmashable_build {
  qv_actor* actor = nullptr;
  qv_model* model = nullptr;
  // The five coordinates of a vertex as bits, a zero of either sign as +0.
  using tKey = std::array<uint32_t, 5>;
  struct tKey_hash {
    size_t operator()(const tKey& k) const {
      uint64_t h = 0xCBF29CE484222325ull;
      for (uint32_t w : k) h = (h ^ w) * 0x100000001B3ull;
      return static_cast<size_t>(h);
    }
  };
  std::unordered_map<tKey, uint16_t, tKey_hash> vertices;
};

// The vertex of the smashable model equal in position and texture
// coordinates to v, appended when there is none. A vertex with an undefined
// coordinate equals none, not even itself.
uint16_t SmashableVertex(tSmashable_build* build, const qv_vertex& v) {
  qv_model* smash = build->model;
  const float values[5] = {v.p.v[0], v.p.v[1], v.p.v[2], v.map.v[0], v.map.v[1]};
  tSmashable_build::tKey key;
  bool comparable = true;
  for (int k = 0; k < 5; ++k) {
    comparable = comparable && values[k] == values[k];
    key[static_cast<size_t>(k)] = values[k] == 0.0f ? 0u : std::bit_cast<uint32_t>(values[k]);
  }
  if (comparable) {
    auto [at, added] = build->vertices.try_emplace(key, smash->nvertices);
    if (!added) return at->second;
  }
  smash->vertices[smash->nvertices] = v;
  return smash->nvertices++;
}

// Moves the faces of smashable materials from the actor's model into a new
// model actor (made on the first such face), seeding pedestrian spawn points
// on every face on the way. Returns the new actor, or NULL. A face that
// would not fit the new model's room stays where it is. The faces that stay
// close up in one pass; the face being looked at always sits at the index the
// spawn hook is given, just after the faces kept so far.
qv_actor* ExtractSmashableFaces(qv_actor* actor, qv_model* model) {
  tSmashable_build build;
  const int count = model->nfaces;
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    if (kept != i) {
      model->faces[kept] = model->faces[i];
      model->nfaces = static_cast<uint16_t>(count - (i - kept));
    }
    if (gHooks.spawn_peds_on_face) gHooks.spawn_peds_on_face(model, kept);
    const qv_face* face = &model->faces[kept];
    if (!gHooks.is_geometry_smash_material || !gHooks.is_geometry_smash_material(face->material)) {
      ++kept;
      continue;
    }
    qv_model* smash = build.model;
    if (!smash) {
      smash = build.model = QvModelAllocate("smashables", kSmashable_model_room, kSmashable_model_room);
      if (!smash || !smash->vertices || !smash->faces) FatalError(kFatal_out_of_memory, "smashable faces");
      smash->nvertices = 0;
      smash->nfaces = 0;
      smash->flags |= QV_MODF_UPDATEABLE;
      build.actor = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
      build.actor->render_style = QV_RSTYLE_FACES;
      build.actor->model = smash;
    }
    if (smash->nfaces >= kSmashable_model_room || smash->nvertices > kSmashable_model_room - 3) {
      ++kept;  // no room: the face stays in its own model
      continue;
    }
    qv_face copy = *face;
    for (int k = 0; k < 3; ++k) copy.vertices[k] = SmashableVertex(&build, model->vertices[face->vertices[k]]);
    smash->faces[smash->nfaces++] = copy;
  }
  if (kept != count) {
    model->nfaces = static_cast<uint16_t>(kept);
    if (model->nfaces > 0) {
      QvModelUpdate(model, QV_MODU_ALL);
    } else {
      actor->model = nullptr;
      actor->render_style = QV_RSTYLE_NONE;
    }
  }
  return build.actor;
}

// Replaces the model's arrays by ones with room for extra more entries each.
void GrowModelArrays(qv_model* model, int extra) {
  if (extra <= 0) return;
  uint32_t nv = uint32_t(model->nvertices) + uint32_t(extra);
  uint32_t nf = uint32_t(model->nfaces) + uint32_t(extra);
  auto* vertices = static_cast<qv_vertex*>(QvResAllocate(model, nv * sizeof(qv_vertex), QV_MEMORY_VERTICES));
  auto* faces = static_cast<qv_face*>(QvResAllocate(model, nf * sizeof(qv_face), QV_MEMORY_FACES));
  if (!vertices || !faces) FatalError(kFatal_out_of_memory, "smashable faces");
  std::fill(vertices, vertices + nv, qv_vertex{});
  std::fill(faces, faces + nf, qv_face{});
  std::copy(model->vertices, model->vertices + model->nvertices, vertices);
  std::copy(model->faces, model->faces + model->nfaces, faces);
  QvResFree(model->vertices);
  QvResFree(model->faces);
  model->vertices = vertices;
  model->faces = faces;
}

// A non-car scenery actor ("&" and a digit, its number in characters 4 to
// 7) takes its place in the non-car list; other actors are searched below.
// Answers 1 (ending the column's walk) for a number outside the list.
int NonCarActorCallback(qv_actor* actor, void* arg) {
  auto* build = static_cast<tColumn_build*>(arg);
  tTrack_columns* track = build->track;
  Tag(actor);
  const char* id = actor->identifier;
  if (!id || id[0] != '&' || !std::isdigit(static_cast<unsigned char>(id[1]))) {
    return QvActorChildEnum(actor, NonCarActorCallback, arg);
  }
  // Characters 4 to 7 hold the number: a shorter name would be read past its end.
  if (std::strlen(id) < 8) RefuseWorld(build->file_name, "a non-car actor's name of fewer than 8 characters");
  int k = id[4] * 1000 + id[5] * 100 + id[6] * 10 + id[7] - 53328;
  if (k < 0 || k >= track->non_car_count) return 1;
  qv_matrix34 m;
  QvTransformToMatrix34(&m, &actor->t);
  bool small = false, large = false;
  qv_scalar lengths[3];
  for (int r = 0; r < 3; ++r) {
    qv_scalar s = m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2];
    lengths[r] = std::sqrt(s);
    small |= s < 0.999f;
    large |= s > 1.001f;
  }
  if (small) m.m[3][0] += 2000;
  if (large) {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m.m[r][c] /= lengths[r];
    }
  }
  if (small || large) {
    if (actor->t.type == QV_TRANSFORM_IDENTITY) actor->t.type = QV_TRANSFORM_MATRIX34;
    QvMatrix34ToTransform(&actor->t, &m);
  }
  track->non_cars[k] = actor;
  actor->type_data = nullptr;
  return 0;
}

// An actor named with two numbers inside the grid is the source of that
// cell; any other actor's children are searched for sources.
int ColumnActorCallback(qv_actor* actor, void* arg) {
  auto* build = static_cast<tColumn_build*>(arg);
  tTrack_columns* track = build->track;
  unsigned x = 0, z = 0;
  if (actor->identifier && std::sscanf(actor->identifier, "%u%u", &x, &z) == 2 && x < track->columns &&
      z < track->rows) {
    tTrack_column_cell& cell = track->cells[z][x];
    actor->material = gDefault_track_material;
    qv_actor* column = QvActorAllocate(QV_ACTOR_NONE, nullptr);
    QvActorAdd(actor->parent, column);
    cell.column_actor = column;
    cell.source_actor = actor;
    cell.smashable_actor = nullptr;
    RelinkKeepingWorldPosition(column, actor);
    qv_actor* smash = nullptr;
    if (actor->model) {
      smash = ExtractSmashableFaces(actor, actor->model);
    } else {
      for (qv_actor* c = actor->children; c; c = c->next) {
        if (c->identifier && c->identifier[0] == '&') continue;
        if (c->model) smash = ExtractSmashableFaces(c, c->model);
        break;
      }
    }
    QvActorChildEnum(actor, NonCarActorCallback, arg);
    if (smash) {
      QvActorAdd(column, smash);
      qv_model* model = smash->model;
      model->flags |= QV_MODF_UPDATEABLE;
      QvModelAdd(model);
      int extra = gHooks.estimate_smash_split_size ? gHooks.estimate_smash_split_size(model) : 0;
      GrowModelArrays(model, extra);
      UpdateModelFaceGroups(model, QV_MODU_ALL);
      cell.smashable_actor = smash;
    }
  } else {
    QvActorChildEnum(actor, ColumnActorCallback, arg);
  }
  Tag(actor);
  return 0;
}

// Widens [lo, hi] by the cells within reach of at on either side.
void CellRange(qv_scalar at, qv_scalar reach, qv_scalar origin, qv_scalar size, int count, int* lo, int* hi) {
  while (*lo > 0 && origin + qv_scalar(*lo) * size + reach > at) --*lo;
  while (*hi < count - 1 && at + reach > origin + qv_scalar(*hi + 1) * size) ++*hi;
}

struct tActor_search {
  int match_kind;
  char match_character;
  signed char match_position;
  uint8_t name_flags;
  uint8_t kind_flags;
  qv_scalar radius;
  qv_scalar radius_squared;
  const qv_vector3* point;
  tActor_near_callback callback;
  void* user;
};

bool CharacterMatches(const char* text, signed char position, char wanted) {
  int length = int(std::strlen(text));
  int at = position < 0 ? length + position : position;
  return at >= 0 && at < length && text[at] == wanted;
}

void* MatchActorNear(qv_actor* actor, void* arg) {
  const auto* s = static_cast<const tActor_search*>(arg);
  qv_vector3 t{};
  if (actor->t.type != QV_TRANSFORM_IDENTITY)
    t = qv_vector3{{actor->t.t.mat.m[3][0], actor->t.t.mat.m[3][1], actor->t.t.mat.m[3][2]}};
  qv_vector3 d;
  QvVector3Sub(&d, &t, s->point);
  for (qv_scalar c : d.v) {
    if (std::fabs(c) > s->radius) return nullptr;
  }
  if ((s->kind_flags & 0x10) && actor->type != QV_ACTOR_MODEL) return nullptr;
  const char* id = actor->identifier;
  uint8_t needed = id && id[0] == '&' ? 0x03 : 0x04;
  if (!(s->name_flags & needed)) return nullptr;
  if (s->match_kind == kActor_match_model_name) {
    if (actor->type != QV_ACTOR_MODEL || !actor->model || !actor->model->identifier) return nullptr;
    if (!CharacterMatches(actor->model->identifier, s->match_position, s->match_character)) return nullptr;
  } else if (s->match_kind == kActor_match_actor_name) {
    if (!id || !CharacterMatches(id, s->match_position, s->match_character)) return nullptr;
  }
  if (!(QvVector3LengthSquared(&d) < s->radius_squared)) return nullptr;
  return reinterpret_cast<void*>(s->callback(actor, s->user));
}

}  // namespace

void SetTrackColumnHooks(const tTrack_column_hooks* hooks) { gHooks = hooks ? *hooks : tTrack_column_hooks{}; }
const tTrack_column_hooks& GetTrackColumnHooks() { return gHooks; }

void SetColumnRenderAdd(void (*add)(qv_actor* actor)) { gRender_add = add ? add : QvZbsSceneRenderAdd; }

void ExtractTrackColumns(tTrack_columns* track, const char* file_name) {
  const char* s = track->world_actor->identifier ? track->world_actor->identifier : "";
  if (std::strncmp(s, "PP", 2) == 0) {
    if (s[2] == '\0' || s[3] != '1')
      FatalTextInFile("The World has officially ended: Wrong format of track!!!", file_name, 0, false);
    s += std::min<size_t>(std::strlen(s), 5);  // a name of four characters has nothing from its sixth
  }
  unsigned columns = 0, rows = 0;
  float margin = 0;
  int non_car_count = 0;
  int scanned = std::sscanf(s, "%u%u%f%d", &columns, &rows, &margin, &non_car_count);
  if (scanned == 3) {
    QvFailure(
        "Attempt to extract columns from invalid track\n(It might have been produced by an ancient preproc.\nThis "
        "is no longer supported.\n");
    RefuseWorld(file_name, "a column grid of an old format");  // when the failure handler returns
  }
  if (scanned != 4) {
    columns = rows = 1;
    margin = 0;
    non_car_count = 0;
  }
  // The grid's sides keep the low byte of the values scanned ("258 1" is a
  // grid of 2 x 1). A side that comes to 0 leaves no grid to build; a count
  // below 0 would put the first actor added in the race before the list; and
  // the non-car list holds actors of the world, so a count of more than the
  // world holds is one no world can fill: a world naming any of these is
  // corrupted.
  track->columns = uint8_t(columns);
  track->rows = uint8_t(rows);
  if (track->columns == 0 || track->rows == 0 || non_car_count < 0 || non_car_count > ActorsInTree(track->world_actor))
    RefuseWorld(file_name, "a column grid of no cells or a non-car count the world cannot fill");
  track->non_car_count = non_car_count;
  qv_bounds3 b;
  QvActorToBounds(&b, track->world_actor);
  track->cell_width = (b.max.v[0] - b.min.v[0] + 2 * margin) / qv_scalar(track->columns);
  track->cell_depth = (b.max.v[2] - b.min.v[2] + 2 * margin) / qv_scalar(track->rows);
  track->x_origin = b.min.v[0] - margin;
  track->z_origin = b.min.v[2] - margin;
  // The one cell holding the whole world is the grid of a name without
  // numbers. A grid scanned as 1 x 1 is visited as any other: taken as that
  // cell, its non-cars would never be listed nor made physical.
  bool single = track->columns == 1 && track->rows == 1 && scanned != 4;
  track->cells = static_cast<tTrack_column_cell**>(
      CallocOrFatal(track->rows, sizeof(tTrack_column_cell*), kMem_columns_z, "track columns"));
  for (int z = 0; z < track->rows; ++z) {
    track->cells[z] = static_cast<tTrack_column_cell*>(
        CallocOrFatal(track->columns, sizeof(tTrack_column_cell), kMem_columns_x, "track columns"));
  }
  gNon_car_capacity = non_car_count + kNon_car_extra_room;
  gInitial_non_car_count = non_car_count;
  track->non_cars = static_cast<qv_actor**>(
      CallocOrFatal(uint32_t(gNon_car_capacity), sizeof(qv_actor*), kMem_non_car_list, "non-car list"));
  if (single) {
    track->cells[0][0].column_actor = track->world_actor;
    return;
  }
  tColumn_build build{track, file_name};
  QvActorChildEnum(track->world_actor, ColumnActorCallback, &build);
}

void DisposeTrackColumns(tTrack_columns* track) {
  if (track->cells) {
    for (int z = 0; z < track->rows; ++z) {
      for (int x = 0; x < track->columns; ++x) {
        qv_actor* smash = track->cells[z][x].smashable_actor;
        if (smash && smash->model) {
          QvModelRemove(smash->model);
          QvModelFree(smash->model);
          smash->model = nullptr;
        }
      }
      QvMemFree(track->cells[z]);
    }
    QvMemFree(track->cells);
    track->cells = nullptr;
  }
  if (track->non_cars) {
    for (int i = gInitial_non_car_count; i < track->non_car_count; ++i) {
      // An object still physical (its record in type_data) goes with its record.
      if (!track->non_cars[i] || track->non_cars[i]->type_data) continue;
      QvActorRemove(track->non_cars[i]);
      QvActorFree(track->non_cars[i]);
    }
    QvMemFree(track->non_cars);
    track->non_cars = nullptr;
  }
}

void GetTrackColumnOfPoint(uint8_t* column, uint8_t* row, qv_scalar x, qv_scalar z, const tTrack_columns* track) {
  *column = CellOf(x, track->x_origin, track->cell_width, track->columns);
  *row = CellOf(z, track->z_origin, track->cell_depth, track->rows);
}

void RenderVisibleColumns(qv_actor* root, const tTrack_columns* track, qv_actor* camera,
                          const qv_matrix34* camera_matrix) {
  if (!track->cells) {
    gRender_add(root);
    return;
  }
  const qv_scalar* at = camera_matrix->m[3];
  uint8_t c0, r0;
  GetTrackColumnOfPoint(&c0, &r0, at[0], at[2], track);
  int col_lo = c0, col_hi = c0, row_lo = r0, row_hi = r0;
  const auto* cam = static_cast<const qv_camera*>(camera->type_data);
  qv_scalar t = std::tan(QvAngleToRadians(qv_angle(cam->field_of_view >> 1)));
  qv_scalar yon = cam->yon_z * GetYonFactor();
  for (int sx = -1; sx <= 1; sx += 2) {
    for (int sy = -1; sy <= 1; sy += 2) {
      qv_vector3 corner{{qv_scalar(sx) * cam->aspect * t * yon, qv_scalar(sy) * t * yon, -yon}};
      qv_vector3 world;
      QvMatrix34ApplyVector(&world, &corner, camera_matrix);
      uint8_t c, r;
      GetTrackColumnOfPoint(&c, &r, world.v[0] + at[0], world.v[2] + at[2], track);
      col_lo = std::min<int>(col_lo, c), col_hi = std::max<int>(col_hi, c);
      row_lo = std::min<int>(row_lo, r), row_hi = std::max<int>(row_hi, r);
    }
  }
  col_lo = std::max(col_lo - 1, 0), col_hi = std::min(col_hi + 1, track->columns - 1);
  row_lo = std::max(row_lo - 1, 0), row_hi = std::min(row_hi + 1, track->rows - 1);
  const qv_scalar* z2 = camera_matrix->m[2];
  bool rows_outer = std::fabs(z2[2]) >= std::fabs(z2[0]);
  int row_step = z2[2] > 0 ? 1 : -1, col_step = z2[0] > 0 ? 1 : -1;
  int row_first = row_step > 0 ? row_lo : row_hi, col_first = col_step > 0 ? col_lo : col_hi;
  int row_count = row_hi - row_lo + 1, col_count = col_hi - col_lo + 1;
  int outer_count = rows_outer ? row_count : col_count, inner_count = rows_outer ? col_count : row_count;
  for (int i = 0; i < outer_count; ++i) {
    for (int j = 0; j < inner_count; ++j) {
      int r = row_first + row_step * (rows_outer ? i : j);
      int c = col_first + col_step * (rows_outer ? j : i);
      const tTrack_column_cell& cell = track->cells[r][c];
      if (!cell.column_actor) continue;
      // The one cell of a grid without numbers has no source actor, and the
      // render takes no empty actor: its column, the whole world, is drawn.
      gRender_add(gRender_whole_columns || !cell.source_actor ? cell.column_actor : cell.source_actor);
    }
  }
}

intptr_t FindActorsNear(const tTrack_columns* track, const qv_vector3* point, qv_scalar radius, int match_kind,
                        char match_character, signed char match_position, unsigned flags, tActor_near_callback callback,
                        void* user) {
  if (!track->cells) return 0;
  uint8_t c0, r0;
  GetTrackColumnOfPoint(&c0, &r0, point->v[0], point->v[2], track);
  int col_lo = c0, col_hi = c0, row_lo = r0, row_hi = r0;
  CellRange(point->v[0], radius, track->x_origin, track->cell_width, track->columns, &col_lo, &col_hi);
  CellRange(point->v[2], radius, track->z_origin, track->cell_depth, track->rows, &row_lo, &row_hi);
  tActor_search search{match_kind,
                       match_character,
                       match_position,
                       uint8_t(flags & 0xff),
                       uint8_t(flags >> 8),
                       radius,
                       radius * radius,
                       point,
                       callback,
                       user};
  for (int c = col_lo; c <= col_hi; ++c) {
    for (int r = row_lo; r <= row_hi; ++r) {
      qv_actor* column = track->cells[r][c].column_actor;
      if (!column) continue;
      if (void* found = FindInActorTree(column, MatchActorNear, &search)) return reinterpret_cast<intptr_t>(found);
    }
  }
  return 0;
}

int FindSoundActorsNear(const float* point, float radius, char name_char, int (*visit)(qv_actor* actor, void* data),
                        void* data) {
  struct tVisit {
    int (*visit)(qv_actor* actor, void* data);
    void* data;
  } v{visit, data};
  const qv_vector3 p{{point[0], point[1], point[2]}};
  return int(FindActorsNear(
      &gTrack_columns, &p, radius, kActor_match_model_name, name_char, 0,
      kActor_near_ampersand | kActor_near_models_only,
      [](qv_actor* actor, void* user) {
        auto* w = static_cast<tVisit*>(user);
        return intptr_t(w->visit(actor, w->data));
      },
      &v));
}

void ResetTrackColumns() {
  gHooks = {};
  gDefault_track_material = nullptr;
  gRender_add = QvZbsSceneRenderAdd;
  gNon_car_capacity = 0;
  gInitial_non_car_count = 0;
  gRender_whole_columns = 1;
}
