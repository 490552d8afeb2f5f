// Smoke and dust.
#include "effects/particles/smoke.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "effects/particles/effects_state.h"
#include "effects/particles/flames.h"
#include "effects/particles/line_drawing.h"
#include "effects/track_effects.h"
#include "engine/core/qv_core.h"
#include "engine/math/qv_convert.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene.h"
#include "game/data/registries.h"
#include "game/data/render_options.h"
#include "game/hooks/up_calls.h"
#include "game/records/car.h"
#include "game/records/game_flags.h"
#include "game/records/program_state.h"
#include "game/records/root_actors.h"
#include "game/replay/replay_buffer.h"
#include "game/replay/replay_chunks.h"
#include "game/replay/replay_recording.h"
#include "physics/zolt/zolt.h"
#include "services/fatal_errors.h"
#include "services/random.h"
#include "services/vector_helpers.h"
#include "services/vector_values.h"
#include "services/world_scale.h"

using namespace vector_values;

namespace {

// Keeps a pool of smoke puffs, ages them once a frame and draws them together with the flame glows
// as camera-facing quads. AddSmokePuff fills a pool slot, directly or through EmitWheelDust;
// RenderSmokeAndDust then moves, records, grows and fades the live puffs. What is to be shown goes
// into a draw list in gSmoke, which DrawSmokeList sorts and queues with the renderer. During
// action replay the puffs are taken as SetSmokeSlot restored them, without being moved or faded.
// InitialiseSmokeAndBlends must have built the models, materials and actor before drawing.
constexpr int kDraw_items = 35;        // at most 10 flame glows and 25 puffs
constexpr float kRange_squared = 625;  // 25 units from the watched car
constexpr float kMax_size = 0.3f;
constexpr float kRise = 3 / kWorld_scale;  // 3 m/s at the world scale
constexpr float kOpacity_scale = 150.0f;

// One quad of the frame's list. Size is half the width, since the models span -1 to 1 across.
struct tSmoke_draw_item {
  qv_vector3 position;  // camera space
  float size;
  float alpha;
  uint32_t colour;  // 0xRRGGBB
  float aspect;     // the height is size / aspect
  qv_material* material;
  qv_model* model;
};

struct {
  qv_model* model;   // a quad
  qv_model* model2;  // the fire's: a quad with a short skirt below
  qv_actor* actor;
  qv_pixelmap* texture;
  // An item, its material and its parts share one index. Opacity is stored in the material's
  // parts, so each item needs its own material to keep a separate opacity within a frame.
  std::array<qv_material*, kDraw_items> materials;
  std::array<std::array<qv_token_value, 3>, kDraw_items> parts;
  std::array<tSmoke_draw_item, kDraw_items> items;
  std::array<tSmoke_draw_item*, kDraw_items> order;
  int item_count;
  int dust_rotation;
  const qv_matrix34* camera;  // the view being drawn: camera to world
} gSmoke;

// The time left in the physics step, used as a new puff's first time step; without a physics world
// it is 1, because 0 would mean that nothing is pending.
int32_t StepRemainingMs() {
  const tZolt_world* world = ZoltGetWorld();
  return world ? world->remaining : 1;
}

void SetVertex(qv_vertex& v, float x, float y, float u, float w) {
  v.p = Vec(x, y, 0);
  v.map = {{u, w}};
}

void SetFace(qv_face& f, uint16_t a, uint16_t b, uint16_t c) {
  f.vertices[0] = a, f.vertices[1] = b, f.vertices[2] = c;
  f.smoothing = 1;
}

// Measured from the player's car first, then from the viewed car if that is another one, so smoke
// also appears around a car being watched far from the player.
bool WithinRange(const qv_vector3& p) {
  const qv_vector3 d = Sub(p, gProgram_state.player_car.pos);
  if (Dot(d, d) <= kRange_squared) return true;
  const tCar_spec* watched = gGame_flags.viewed_car;
  if (!watched || watched == &gProgram_state.player_car) return false;
  const qv_vector3 e = Sub(p, watched->pos);
  return Dot(e, e) <= kRange_squared;
}

void AddItem(const qv_vector3& camera_position, float size, float alpha, uint32_t colour, float aspect,
             qv_model* model) {
  // Further items are dropped without notice. The glows are added before the puffs and so get
  // their places first.
  if (gSmoke.item_count >= kDraw_items) return;
  const int i = gSmoke.item_count++;
  tSmoke_draw_item& item = gSmoke.items[i];
  item = {camera_position, size, alpha, colour, aspect, gSmoke.materials[i], model};
}

void AddPuffItem(const tSmoke_puff& p, const qv_matrix34& camera) {
  // Puffs change shape as they grow. At size 0.05 f is 1; at 0.3 it is 1.5, giving a half width of
  // 0.3 and half height of 0.2, or 0.2 for both in the square style.
  const float f = 1 + 2 * (p.size - 0.05f);
  const bool square = p.kind & kSmoke_square_style;
  const uint32_t colour = gSmoke_colours[p.kind & 15];
  qv_vector3 at;
  TransformPointToLocal(&at, &p.position, &camera);
  // The skirted model is picked by colour value, not by number, so any table entry equal to the
  // fire colour gets it too.
  AddItem(at, square ? p.size / f : p.size, p.strength, colour, square ? 1 : f,
          colour == gSmoke_colours[kSmoke_fire_colour] ? gSmoke.model2 : gSmoke.model);
}

// Nearest last in camera space (the camera looks along -z), drawn nearest
// first so the depth test keeps the nearer puff in front.
void DrawSmokeList() {
  for (int i = 0; i < gSmoke.item_count; ++i) gSmoke.order[i] = &gSmoke.items[i];
  std::sort(gSmoke.order.begin(), gSmoke.order.begin() + gSmoke.item_count,
            [](const tSmoke_draw_item* a, const tSmoke_draw_item* b) { return a->position.v[2] < b->position.v[2]; });
  qv_actor* actor = gSmoke.actor;
  for (int i = gSmoke.item_count - 1; i >= 0; --i) {
    const tSmoke_draw_item& item = *gSmoke.order[i];
    if (!item.material || !item.model) continue;
    // Facing the camera: its axes, scaled to the item, at the item's place in the world.
    const qv_matrix34& view = *gSmoke.camera;
    qv_matrix34& m = actor->t.t.mat;
    qv_vector3 world;
    QvMatrix34ApplyPoint(&world, &item.position, &view);
    // The first two rows carry the item's half width and half height. The third stays unscaled
    // because the quad is flat, with z 0 at all its vertices.
    for (int k = 0; k < 3; ++k) {
      m.m[0][k] = view.m[0][k] * item.size;
      m.m[1][k] = view.m[1][k] * item.size / item.aspect;
      m.m[2][k] = view.m[2][k];
      m.m[3][k] = world.v[k];
    }
    // Sorting moved the pointers, not the items, so the distance from the start of the array gives
    // back the index of the item's parts.
    qv_token_value& opacity = gSmoke.parts[static_cast<size_t>(&item - gSmoke.items.data())][1];
    // Opacity is 16.16 fixed point with 150 as its top: alpha 0.5 becomes 75 x 65536. The clamp
    // keeps alpha outside 0..1 from leaving that range.
    opacity.v = QvValueInt(ClampToInt32(std::clamp(item.alpha, 0.0f, 1.0f) * kOpacity_scale * 65536.0f));
    QvMaterialUpdate(item.material, QV_MATU_EXTRA_PRIM);
    // The model is shared by many items, so its vertex colours are set again and updated before
    // each one is queued.
    for (int v = 0; v < item.model->nvertices; ++v) {
      uint8_t* c = item.model->vertices[v].colour;
      c[0] = 0;
      c[1] = static_cast<uint8_t>(item.colour >> 16);
      c[2] = static_cast<uint8_t>(item.colour >> 8);
      c[3] = static_cast<uint8_t>(item.colour);
    }
    QvModelUpdate(item.model, QV_MODU_VERTEX_COLOURS);
    actor->model = item.model;
    actor->material = item.material;
    QvZbsSceneRenderAdd(actor);
  }
}

// A puff that no later puff overlaps is drawn at half strength, so lone
// puffs look thinner than a plume.
void PairPuffs(std::array<bool, kMax_smoke_puffs>& paired) {
  auto& pool = gEffects.smoke;
  for (int i = 0; i < kMax_smoke_puffs; ++i) {
    if (!pool.InUse(i)) continue;
    tSmoke_puff& p = pool.slots[i];
    // Fire puffs count as paired from the start and so keep their full strength.
    if ((p.kind & 15) == kSmoke_fire_colour) paired[i] = true;
    if (paired[i]) continue;
    for (int j = i + 1; j < kMax_smoke_puffs; ++j) {
      if (!pool.InUse(j)) continue;
      const tSmoke_puff& q = pool.slots[j];
      const qv_vector3 d = Sub(p.position, q.position);
      const float reach = p.size + q.size;
      // Two puffs overlap when their centres are closer than the sum of their sizes; comparing
      // squares avoids the root. One overlap is enough, and it marks both.
      if (Dot(d, d) < reach * reach) {
        paired[i] = paired[j] = true;
        break;
      }
    }
    if (!paired[i]) p.strength *= 0.5f;
  }
}

}  // namespace

void BuildSmokeColourTable() {
  constexpr uint32_t kFixed[8] = {0x000000, 0x404040, 0x808080, 0xC8C8C8, 0xC8C8C8, 0x000000, 0x000000, 0xFEDF43};
  // Only the first eight entries are filled here; EmitWheelDust uses the numbers from 8 up for the
  // track's dust colours.
  for (int i = 0; i < 8; ++i) gSmoke_colours[i] = kFixed[i];
}

void InitialiseSmokeAndBlends() {
  gSmoke.model = QvModelAllocate("gBlend_model", 4, 2);
  gSmoke.model2 = QvModelAllocate("gBlend_model2", 6, 4);
  for (int i = 0; i < kDraw_items; ++i) {
    qv_material* m = QvMaterialAllocate("some smoke");
    if (!m) break;
    gSmoke.materials[i] = m;
  }
  gSmoke.actor = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
  // The loop above stops at the first failed allocation, so a last material that exists proves
  // that all the earlier ones do.
  if (!gSmoke.model || !gSmoke.actor || !gSmoke.materials[kDraw_items - 1] || !gSmoke.model2)
    FatalError(kFatal_out_of_memory, "");
  gSmoke.texture = LoadPixelmapByName("SMOKE.PIX");
  if (!gSmoke.texture || !gSmoke.texture->pixels) FatalError(kFatal_pixelmap_file, "SMOKE.PIX");
  QvMapAdd(gSmoke.texture);
  // The mapping ends one texel short of the far edge: a width of 64 gives 0.984375.
  const float du = 1 - 1.0f / gSmoke.texture->width, dv = 1 - 1.0f / gSmoke.texture->height;
  qv_vertex* v = gSmoke.model->vertices;
  SetVertex(v[0], -1, 1, 0, dv);
  SetVertex(v[1], -1, -1, 0, 0);
  SetVertex(v[2], 1, -1, du, 0);
  SetVertex(v[3], 1, 1, du, dv);
  SetFace(gSmoke.model->faces[0], 0, 1, 2);
  SetFace(gSmoke.model->faces[1], 2, 3, 0);
  v = gSmoke.model2->vertices;
  SetVertex(v[0], -1, 1, 0, dv);
  SetVertex(v[1], -1, 0, 0, 0.5f);
  SetVertex(v[2], 1, 0, du, 0.5f);
  SetVertex(v[3], 1, 1, du, dv);
  // The skirt squeezes the texture from 0.5 down to 0 into a quarter of a unit below the centre
  // line, while the part above it keeps the plain quad's proportions.
  SetVertex(v[4], -1, -0.25f, 0, 0);
  SetVertex(v[5], 1, -0.25f, du, 0);
  SetFace(gSmoke.model2->faces[0], 0, 1, 2);
  SetFace(gSmoke.model2->faces[1], 2, 3, 0);
  SetFace(gSmoke.model2->faces[2], 1, 5, 2);
  SetFace(gSmoke.model2->faces[3], 1, 4, 5);
  for (int i = 0; i < kDraw_items; ++i) {
    qv_material* m = gSmoke.materials[i];
    m->flags = QV_MATF_LIT | QV_MATF_PRELIT | QV_MATF_SMOOTH | QV_MATF_PERSPECTIVE;
    m->colour_map = gSmoke.texture;
    // The list ends with the zero token. Opacity has to stay second, since DrawSmokeList writes to
    // entry 1.
    gSmoke.parts[i] = {{{BLEND_B, QvValueInt(1)}, {OPACITY_X, QvValueInt(75 << 16)}, {0, {}}}};
    // The material points into gSmoke.parts instead of owning a list, so that array must not move
    // while the materials are in use.
    m->extra_prim = gSmoke.parts[i].data();
    QvMaterialAdd(m);
  }
  // DrawSmokeList goes on writing colours to the source vertices, so they have to outlast the
  // adding of the models.
  gSmoke.model->flags |= QV_MODF_KEEP_SOURCE_A;
  gSmoke.model2->flags |= QV_MODF_KEEP_SOURCE_A;
  QvModelAdd(gSmoke.model);
  QvModelAdd(gSmoke.model2);
  gSmoke.actor->identifier = QvResStrDup(gSmoke.actor, "gBlend_actor");
  gSmoke.actor->model = gSmoke.model;
  gSmoke.actor->t.type = QV_TRANSFORM_MATRIX34;
  if (gUnrendered_actors_root) QvActorAdd(gUnrendered_actors_root, gSmoke.actor);
}

// Velocity comes in at kWorld_scale times world units per second and is scaled down here, with a
// small upward drift added. Strength is capped at 1, and the low four bits of kind choose the
// colour. Nothing is added with smoke off or out of range of the watched cars.
void AddSmokePuff(const qv_vector3* position, const qv_vector3* velocity, float strength, float fade, int kind) {
  if (!GetSmokeOn() || !WithinRange(*position)) return;
  auto& pool = gEffects.smoke;
  tSmoke_puff& p = pool.slots[pool.Take()];
  const bool fire = (kind & 15) == kSmoke_fire_colour;
  p.velocity = Scale(*velocity, 1 / kWorld_scale);
  p.velocity.v[1] += 1 / kWorld_scale;
  p.position = *position;
  p.position.v[1] += fire ? 0.04f : 0.08f;
  p.size = fire ? 0.1f : 0.05f;
  p.strength = std::min(strength, 1.0f);
  p.fade = fade;
  p.kind = static_cast<uint8_t>(kind);
  // Marks the puff for RenderSmokeAndDust to write into the action replay.
  p.recorded = 1;
  p.pending_ms = StepRemainingMs();
}

void EmitWheelDust(tCar_spec* car, int wheel, int dust, uint32_t elapsed_ms) {
  if (!car || wheel < 0 || wheel >= 4 || !car->collision_object || !car->car_master_actor) return;
  uint32_t& timer = car->wheel_dust_time[wheel];
  // Each wheel has its own countdown, so the rate of dust does not depend on the frame rate.
  if (timer > elapsed_ms) {
    timer -= elapsed_ms;
    return;
  }
  // The overshoot is carried into the next wait: 10 ms left, 40 elapsed and a draw of 300 give
  // 270. The wait restarts before the speed test, so a slow wheel also waits again.
  timer =
      static_cast<uint32_t>(std::max(0, static_cast<int>(timer) + RandomInt(200, 400) - static_cast<int>(elapsed_ms)));
  // The track's colours are what the dust takes: with none there is no dust colour to give.
  if (gTrack_smoke_colour_count <= 0) return;
  const tCollision_object* body = car->collision_object;
  // The wheel's place is kept in the car's own units (world x 6.9), so its
  // turn about the body is in those units already; the body's own velocity
  // is scaled to them, and the start point back to world units.
  const qv_vector3& r = car->wheel_pos[wheel];
  const qv_vector3 local_velocity = ToFrame(body->matrix, body->velocity);
  // The speed of the wheel's place is the body's own motion plus its turning about the centre, so
  // a car spinning on the spot raises dust too.
  const qv_vector3 u = Add(Cross(body->angular_velocity, r), Scale(local_velocity, kWorld_scale));
  const float speed_squared = Dot(u, u);
  // Below 5 units a second there is no dust. From there strength grows from 0.2 at speed 5 to its
  // limit of 1 at speed 25.
  if (speed_squared < 25) return;
  const float strength = std::min(1.0f, std::sqrt(speed_squared) * 0.04f);
  // From the wheel's ground point back along the motion to the edge of the body's box. The car record
  // keeps no wheel radius: a wheel's ray runs down from its place and meets the ground its suspension
  // distance below, so that distance, not a radius, puts the puff on the ground under the wheel.
  qv_vector3 p = r;
  p.v[1] -= car->susp_distance[wheel];
  p = Scale(p, 1 / kWorld_scale);
  const qv_bounds3& box = body->local_bounds;
  // For a point inside the box this is the negative time at which, moving backwards, it meets the
  // face behind it. With u -10, max 0.4 and p 0.2 it is -0.02. An axis without motion returns
  // -1000, which leaves the choice to the other axis.
  auto reach = [&](int axis) {
    if (u.v[axis] < 0) return (box.max.v[axis] - p.v[axis]) / u.v[axis];
    if (u.v[axis] > 0) return (box.min.v[axis] - p.v[axis]) / u.v[axis];
    return -1000.0f;
  };
  // The larger of two negative times is the nearer face, so the puff starts where the backward
  // path first leaves the box.
  p = Add(p, Scale(u, std::max(reach(2), reach(0))));
  const qv_matrix34& m = car->car_master_actor->t.t.mat;
  const qv_vector3 at = PointToWorld(m, p);
  const qv_vector3 velocity = ToWorld(m, u);
  // Wrapped into the track's colours: with 3 colours, dust 3 and rotation 2, c is 3 and wraps to
  // 0. The earlier return for a count of zero matters here, as the loop would otherwise never end.
  int c = dust + gSmoke.dust_rotation - 2;
  while (c >= gTrack_smoke_colour_count) c -= gTrack_smoke_colour_count;
  // Fading by twice its strength each second, a puff lasts about half a second at most, whatever
  // its strength.
  AddSmokePuff(&at, &velocity, strength, 2 * strength, 8 + std::max(0, c));
}

void RenderSmokeAndDust(qv_actor* camera, qv_pixelmap*, const qv_matrix34* camera_matrix, uint32_t elapsed_ms) {
  if (!camera || !camera_matrix) return;
  auto& pool = gEffects.smoke;
  gSmoke.item_count = 0;
  // Kept in gSmoke because the glow callback is a plain function pointer and cannot capture the
  // matrix; DrawSmokeList reads it as well.
  gSmoke.camera = camera_matrix;
  const bool card = gScene_on_3d_card && gSmoke.actor;
  if (card)
    ForEachFlameGlow([](const qv_vector3& position, float alpha, float aspect) {
      qv_vector3 at;
      TransformPointToLocal(&at, &position, gSmoke.camera);
      AddItem(at, 0.07f, alpha, gSmoke_colours[kSmoke_fire_colour], aspect, gSmoke.model2);
    });
  // The glows show only beside live puffs.
  if (!pool.mask) return;
  if (card) gSmoke.actor->render_style = QV_RSTYLE_FACES;
  // Replayed puffs are drawn exactly as restored. Moving, fading or recording them again would
  // spoil the recorded state.
  if (ActionReplayPlaying()) {
    for (int i = 0; i < kMax_smoke_puffs; ++i)
      if (pool.InUse(i)) AddPuffItem(pool.slots[i], *camera_matrix);
  } else {
    OpenPipeGroup(ePipe_chunk_smoke_puff);
    for (int i = 0; i < kMax_smoke_puffs; ++i) {
      if (!pool.InUse(i)) continue;
      tSmoke_puff& p = pool.slots[i];
      // A puff without strength is freed before it can be paired, drawn or recorded.
      if (p.strength <= 0) {
        pool.Free(i);
        continue;
      }
      float dt = static_cast<float>(elapsed_ms) / 1000;
      // A puff born during a physics step has lived for just the rest of it, so its first move
      // uses that time: with 12 ms pending and a 40 ms frame it moves for 0.012 s.
      if (p.pending_ms) {
        dt = static_cast<float>(p.pending_ms) / 1000;
        p.pending_ms = 0;
      }
      p.position = Add(p.position, Scale(p.velocity, dt));
    }
    std::array<bool, kMax_smoke_puffs> paired{};
    // Pairing follows the moving of all puffs, so it compares positions of the same moment, and
    // precedes drawing and recording, so both see the adjusted strength.
    PairPuffs(paired);
    const qv_vector3 camera_position = Translation(*camera_matrix);
    const float seconds = static_cast<float>(elapsed_ms) / 1000;
    for (int i = 0; i < kMax_smoke_puffs; ++i) {
      if (!pool.InUse(i)) continue;
      tSmoke_puff& p = pool.slots[i];
      // Drawn and recorded before growing and fading, so the replay holds the size and strength
      // that were on screen.
      if (card) AddPuffItem(p, *camera_matrix);
      if (p.recorded)
        AddSmokePuffToPipe(static_cast<uint32_t>(i), p.position, camera_position, p.size, p.strength, p.kind);
      // Strong puffs swell faster: at strength 1 a 40 ms frame adds 0.02, up to the limit of 0.3.
      p.size = std::min(kMax_size, p.size + seconds * p.strength * 0.5f);
      p.strength -= p.fade * seconds;
      if (p.strength <= 0) {
        pool.Free(i);
        continue;
      }
      // Drag by frame time: 40 ms leaves 0.92 of the speed. The floor of 0.5 holds from 250 ms on,
      // so a long frame cannot reverse the motion.
      p.velocity = Scale(p.velocity, std::max(0.5f, 1 - static_cast<float>(elapsed_ms) * 0.002f));
      // Colours numbered below the fire's settle into a steady climb. A slow fall first has kRise
      // added, which turns it upwards, and the next frame sets it to kRise; faster vertical motion
      // waits until drag has slowed it.
      if ((p.kind & 15) < kSmoke_fire_colour && std::fabs(p.velocity.v[1]) < kRise) {
        if (p.velocity.v[1] < 0)
          p.velocity.v[1] += kRise;
        else
          p.velocity.v[1] = kRise;
      }
    }
    EndPipeGroup();
  }
  if (card) DrawSmokeList();
}

// Restores a puff from the replay. Setting the mask bit makes the slot live, and the range check
// keeps the shift and the array access valid. Velocity, fade and the recorded mark stay as they
// were, since replay drawing uses none of them.
void SetSmokeSlot(int slot, int kind, const qv_vector3& position, float size, float strength) {
  if (slot < 0 || slot >= kMax_smoke_puffs) return;
  auto& pool = gEffects.smoke;
  tSmoke_puff& p = pool.slots[slot];
  pool.mask |= 1u << slot;
  p.kind = static_cast<uint8_t>(kind);
  p.position = position;
  p.size = size;
  p.strength = strength;
}

// Emptying the mask is enough: the slots keep their old contents, but every use first asks whether
// the slot is live.
void ClearSmokePuffs() { gEffects.smoke.mask = 0; }

void RotateDustColour() {
  // The rotation stays within 0 to count - 1, and at 0 when the track has no dust colours.
  if (++gSmoke.dust_rotation >= gTrack_smoke_colour_count) gSmoke.dust_rotation = 0;
  if (gHeadup_calls.new_queueable_text) gHeadup_calls.new_queueable_text(4, 0, 1000, -4, "Dust colour rotated");
}
