// The crush report of the end-to-end tests (see the header).
#include "cars/crush/crush_report.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "cars/crush/crush_parts_local.h"
#include "game/records/car.h"
#include "services/vector_helpers.h"

namespace {

constexpr float kMoved = 5e-4f;  // beyond the packing of the loaded place (20 / 65535 a step)

void ReportModel(const qv_actor* actor, int level, const tCar_crush* crush) {
  const qv_model* model = CrushLevelModel(actor, level);
  const tCrush_model* table = CrushVertexTable(model);
  if (!table) return;
  int moved = 0, front = 0, past = 0;
  float largest = 0;
  for (int v = 0; v < model->nvertices; ++v) {
    qv_vector3 initial;
    UnpackVectorFrom16Bit(&initial, &table->vertices[v].initial, -10, 10);
    const qv_vector3& p = model->vertices[v].p;
    float d2 = 0;
    bool beyond = false;
    for (int a = 0; a < 3; ++a) {
      const float d = p.v[a] - initial.v[a];
      d2 += d * d;
      if (std::fabs(d) <= kMoved) continue;
      const uint16_t zone = table->vertices[v].zone;
      const float low = crush->limits[a][0][(zone >> (4 * a)) & 3];
      const float high = crush->limits[a][1][(zone >> (4 * a + 2)) & 3];
      beyond = beyond || p.v[a] < low - kMoved || p.v[a] > high + kMoved;
    }
    if (std::sqrt(d2) > kMoved) {
      ++moved;
      if (initial.v[2] < 0) ++front;  // the car faces -z
    }
    if (beyond) ++past;
    largest = std::fmax(largest, std::sqrt(d2));
  }
  fprintf(stderr, "crush part=%s level=%d vertices=%d moved=%d front=%d largest=%g past_limit=%d\n",
          actor->identifier ? actor->identifier : "?", level, model->nvertices, moved, front, largest, past);
}

void ReportActor(const qv_actor* actor, const tCar_crush* crush) {
  const tCrush_data* part = CrushPartOf(actor);
  if (part) {
    ReportModel(actor, 0, crush);
    if (CrushLevelModel(actor, 1) != CrushLevelModel(actor, 0)) ReportModel(actor, 1, crush);
    if (part->flap)
      fprintf(stderr, "crush flap=%s open=%d angle=%d\n", actor->identifier ? actor->identifier : "?", part->flap->open,
              part->flap->angle);
  }
  for (const qv_actor* child = actor->children; child; child = child->next) ReportActor(child, crush);
}

// A jointed or detached part: where its actor stands in the world (it hangs
// under the world's root while loose; a recycled one has no parent) and the
// height of its model's lowest vertex there (its origin need not lie inside
// the model, so a part lying on the road can have its origin below it).
void ReportLoosePart(const tLoose_part& part, const char* list) {
  const qv_actor* actor = part.actor;
  const qv_matrix34& m = actor->t.t.mat;
  float low = m.m[3][1];
  if (const qv_model* model = CrushLevelModel(actor, 0)) {
    for (int v = 0; v < model->nvertices; ++v) {
      qv_vector3 p;
      QvMatrix34ApplyPoint(&p, &model->vertices[v].p, &m);
      low = v == 0 ? p.v[1] : std::fmin(low, p.v[1]);
    }
  }
  fprintf(stderr, "crush loose=%s list=%s state=%d linked=%d at=%g,%g,%g low=%g\n",
          actor->identifier ? actor->identifier : "?", list, part.detach ? part.detach->state : -1,
          actor->parent ? 1 : 0, m.m[3][0], m.m[3][1], m.m[3][2], low);
}

}  // namespace

void ReportCarCrush(const tCar_spec* car) {
  if (!getenv("ROADMANGLER_CRUSH_DUMP") || !car->crush_data || !car->car_model_actor) return;
  const tCar_crush* crush = car->crush_data;
  ReportActor(car->car_model_actor, crush);
  for (int i = 0; i < crush->jointed_count; ++i) ReportLoosePart(crush->jointed[i], "jointed");
  for (int i = 0; i < crush->detached_count; ++i) ReportLoosePart(crush->detached[i], "detached");
  fprintf(stderr, "crush car pristine=%d twisted=%d split=%d repair_total=%d jointed=%d detached=%d lost=%d\n",
          car->pristine, crush->twisted, crush->split, car->repair_total, crush->jointed_count, crush->detached_count,
          crush->lost_count);
}
