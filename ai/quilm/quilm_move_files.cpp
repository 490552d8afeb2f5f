// The bone library's binary move files: the reader that turns a file's Z-up
// bone matrices into a form's angle bytes, root rotations and displacements
// (with kept axes, travel and facing), the move cache, and the writer the
// sample data and tests use.
#include <cctype>
#include <cmath>
#include <cstring>

#include "ai/quilm/quilm.h"
#include "ai/quilm/quilm_local.h"
#include "engine/core/qv_core.h"
#include "services/binary_io.h"
#include "services/data_files.h"
#include "services/fatal_errors.h"
#include "services/helpers.h"
#include "services/memory_classes.h"

using namespace quilm;

namespace {

constexpr int kQuilm_error_moves_full = 141;
constexpr size_t kFrame_bone_bytes = 48;  // twelve 32-bit floats

// The engine's frame (x, z, -y) of a matrix of the file's Z-up frame.
qv_matrix34 EngineMatrix(const float m[12]) {
  // The axis swap applies to rows as well as columns, so a rotation stays a rotation: the second
  // row comes from the file's third, and the third from its second, negated. A translation of (1,
  // 2, 3) becomes (1, 3, -2).
  return {{{m[0], m[2], -m[1]}, {m[6], m[8], -m[7]}, {-m[3], -m[5], m[4]}, {m[9], m[11], -m[10]}}};
}

bool IsZero(const qv_vector3& v) { return v.v[0] == 0 && v.v[1] == 0 && v.v[2] == 0; }

// Kept axes, the stationary flag, travel and facing from the summed displacement.
void FinishMove(tQuilm_move* move, qv_vector3 sum, const char* kept_axes, const qv_vector3* facing) {
  tQuilm_frame* frames = move->frames;
  for (int a = 0; a < 3; ++a) {
    const bool kept = kept_axes && strchr(kept_axes, "XYZ"[a]);
    if (kept) {
      // Frame 0 takes back what the other frames added, so one full loop sums to zero on this
      // axis: steps of 2 and 3 give frame 0 a step of -5.
      frames[0].root.m[3][a] = -sum.v[a];
      sum.v[a] = 0;
      // X is bit 0, Y bit 1 and Z bit 2, so "XZ" gives 5.
      move->kept_axes |= static_cast<uint8_t>(1 << a);
    } else if (move->frame_count >= 2) {
      // Frame 0 has no earlier frame to measure from, so it borrows frame 1's step: steps of 2 and
      // 3 give it 2, and the sum becomes 7.
      frames[0].root.m[3][a] = frames[1].root.m[3][a];
      sum.v[a] += frames[0].root.m[3][a];
    } else {
      frames[0].root.m[3][a] = 0;
    }
  }
  const bool given = facing && !IsZero(*facing);
  const float length_squared = QvVector3LengthSquared(&sum);
  // Keeping X is enough to make the move stationary, even when Y or Z still has a sum.
  if (length_squared == 0 || (move->kept_axes & 1)) {
    move->stationary = 1;
    move->travel = {};
    move->facing = given ? *facing : qv_vector3{{0, 0, 1}};
  } else {
    const float length = std::sqrt(length_squared);
    move->travel = length <= kQvDegenerateLength
                       ? qv_vector3{{1, 0, 0}}
                       : qv_vector3{{sum.v[0] / length, sum.v[1] / length, sum.v[2] / length}};
    move->facing = given ? *facing : move->travel;
  }
}

}  // namespace

// Returns a new move for the caller to own, or null with *refusal pointing at a string literal.
// Counts and names are checked before anything is allocated, so only the two later value checks
// have a move to free.
tQuilm_move* QuilmReadMove(tByte_reader* r, const tQuilm_form* form, const char* kept_axes, const qv_vector3* facing,
                           uint32_t play_flags, const char** refusal) {
  const int32_t bones = ReadS32(r), frame_count = ReadS32(r);
  if (r->overflowed) return *refusal = "cut short", nullptr;
  if (bones < 0 || bones > kQuilm_max_file_bones) return *refusal = "a bone count outside 0 to 50", nullptr;
  // Frame 0 is always written (its displacement) and played: a move of no
  // frames would have none to write or play.
  if (frame_count <= 0 || frame_count > kQuilm_max_frames)
    return *refusal = "a frame count outside 1 to 65535", nullptr;
  int form_bone[kQuilm_max_file_bones];
  for (int i = 0; i < bones; ++i) {
    char name[kQuilm_move_file_name_size];
    ReadBytes(r, name, sizeof name);
    // The strcmp below needs the terminator to stop inside the field.
    if (!memchr(name, 0, sizeof name)) return *refusal = "a bone name without its end", nullptr;
    const int32_t skipped = ReadS32(r);
    if (r->overflowed) return *refusal = "cut short", nullptr;
    // A negative count would turn into a huge size in the skip below.
    if (skipped < 0 || !ReaderItemsFit(*r, static_cast<uint64_t>(skipped), 4))
      return *refusal = "a bone's extra count beyond the file", nullptr;
    SkipBytes(r, static_cast<size_t>(skipped) * 4);
    form_bone[i] = -1;
    // The search has no early exit, so the last form bone of that name wins. File bones the form
    // lacks stay -1; form bones the file lacks keep the zero angles of the zero-filled block.
    for (int b = 0; b < form->bone_count; ++b)
      if (strcmp(form->bones[b].name, name) == 0) form_bone[i] = b;
  }
  // Tested before allocating, so a short file cannot claim memory for frames it does not hold: 2
  // bones over 30 frames need 2880 bytes.
  if (!ReaderItemsFit(*r, static_cast<uint64_t>(frame_count) * static_cast<uint64_t>(bones), kFrame_bone_bytes))
    return *refusal = "fewer frames than its frame count", nullptr;
  // A root of -1 matches nothing below, because unmatched bones are skipped before the comparison.
  const int root = RootBone(form);

  const size_t angle_bytes = 3u * form->bone_count;
  tQuilm_move* move = AllocateArray<tQuilm_move>(1, kQuilm_mem_type_sequence);
  move->frame_count = static_cast<uint16_t>(frame_count);
  move->frames = AllocateArray<tQuilm_frame>(static_cast<size_t>(frame_count), kMem_quilm_type_frames);
  // One block serves all frames, each pointing at its own slice: with 20 bones a slice is 60 bytes
  // and frame 2 starts at byte 120.
  uint8_t* angles = AllocateArray<uint8_t>(angle_bytes * static_cast<size_t>(frame_count), kQuilm_mem_type_frame_2);
  qv_vector3 sum{}, previous{};
  for (int f = 0; f < frame_count; ++f) {
    tQuilm_frame& frame = move->frames[f];
    frame.angles = angles + angle_bytes * static_cast<size_t>(f);
    QvMatrix34Identity(&frame.root);
    frame.root.m[3][0] = frame.root.m[3][1] = frame.root.m[3][2] = 0;
    for (int i = 0; i < bones; ++i) {
      float m[12];
      for (float& v : m) v = ReadF32(r);
      // Not a number or infinite, a value would reach the euler angles, whose
      // conversion to whole angle units is then undefined.
      for (float& v : m)
        if (!std::isfinite(v)) {
          QuilmFreeMove(move);
          return *refusal = "a matrix value that is not a finite number", nullptr;
        }
      const int b = form_bone[i];
      // Skipped only after its floats are read, which keeps the reader in step for the next bone.
      if (b < 0) continue;
      const qv_matrix34 file = EngineMatrix(m);
      qv_matrix34 n;
      QvMatrix34LPNormalise(&n, &file);
      if (b == root) {
        for (int row = 0; row < 3; ++row)
          for (int k = 0; k < 3; ++k) frame.root.m[row][k] = n.m[row][k];
        const qv_vector3 t{{n.m[3][0], n.m[3][1], n.m[3][2]}};
        // The file holds root positions, the move holds steps: x at 10, 12, 15 gives steps 2 and 3
        // and a sum of 5. Frame 0's step is left to FinishMove.
        if (f >= 1)
          for (int k = 0; k < 3; ++k) {
            frame.root.m[3][k] = t.v[k] - previous.v[k];
            sum.v[k] += frame.root.m[3][k];
          }
        previous = t;
      }
      qv_euler e{0, 0, 0, QV_EULER_XYZ_S};
      QvMatrix34ToEuler(&e, &n);
      // Only the high byte of a 16-bit angle is kept: 0x40FF and 0x4000 both store 0x40.
      frame.angles[3 * b + 0] = static_cast<uint8_t>(e.a >> 8);
      frame.angles[3 * b + 1] = static_cast<uint8_t>(e.b >> 8);
      frame.angles[3 * b + 2] = static_cast<uint8_t>(e.c >> 8);
    }
  }
  // Finite values can still add up past the float range; the travel direction would be no number.
  if (!std::isfinite(sum.v[0] * sum.v[0] + sum.v[1] * sum.v[1] + sum.v[2] * sum.v[2])) {
    QuilmFreeMove(move);
    return *refusal = "displacements too large to add up", nullptr;
  }
  FinishMove(move, sum, kept_axes, facing);
  move->play_flags = play_flags;
  return move;
}

tQuilm_move* QuilmLoadMove(const char* file_name, tQuilm_form* form, const char* kept_axes, const qv_vector3* facing,
                           uint32_t play_flags) {
  int slot = -1;
  // Counting down leaves the lowest free slot in hand.
  for (int i = kQuilm_max_moves - 1; i >= 0; --i)
    if (!gLibrary.moves[i]) slot = i;
  if (slot < 0) FatalError(kQuilm_error_moves_full);
  char path[kMax_path_length];
  // Any ".." is refused, even inside a name such as "a..b".
  if (!file_name[0] || strlen(file_name) >= kQuilm_name_size || strpbrk(file_name, "\\/:") || strstr(file_name, ".."))
    RefuseName(file_name, "a move file name that is empty, too long or leaves its folder");
  if (PathJoin(path, DataDirectory(), "PEDS") || PathJoin(path, path, "MOVES") || PathJoin(path, path, file_name))
    RefuseName(file_name, "a path too long");
  FILE* f = VXfopen(path, "rb");
  if (!f) RefuseOpen(path);
  tByte_reader r = ReaderFromStream(f, path);
  const char* refusal = "";
  tQuilm_move* move = QuilmReadMove(&r, form, kept_axes, facing, play_flags, &refusal);
  // Closed before the refusal is raised, since Refuse does not return.
  fclose(f);
  if (!move) Refuse(path, refusal);
  // The move enters the cache only once it is fully read and named, as QuilmFindMove compares
  // names.
  StrCopyBounded(move->name, file_name);
  gLibrary.moves[slot] = move;
  return move;
}

tQuilm_move* QuilmFindMove(const char* file_name, tQuilm_form* form, const char* kept_axes, const qv_vector3* facing,
                           uint32_t play_flags) {
  // The name alone is the key: a hit returns the move as first loaded, and the other arguments
  // count only on a miss.
  for (tQuilm_move* m : gLibrary.moves)
    if (m && strcmp(m->name, file_name) == 0) return m;
  return QuilmLoadMove(file_name, form, kept_axes, facing, play_flags);
}

// Undoes EngineMatrix, for writing: a translation of (1, 3, -2) goes back to (1, 2, 3).
qv_matrix34 QuilmMoveFileMatrix(const qv_matrix34& e) {
  const auto& m = e.m;
  return {{{m[0][0], -m[0][2], m[0][1]},
           {-m[2][0], m[2][2], -m[2][1]},
           {m[1][0], -m[1][2], m[1][1]},
           {m[3][0], -m[3][2], m[3][1]}}};
}

// Matrices are in the file's frame and ordered frame by frame, with the bones in bone_names order
// within each, as QuilmReadMove reads them.
bool QuilmWriteMoveFile(FILE* stream, std::span<const char* const> bone_names, int frame_count,
                        std::span<const qv_matrix34> matrices) {
  const size_t bones = bone_names.size();
  if (bones > kQuilm_max_file_bones || frame_count <= 0 || frame_count > kQuilm_max_frames ||
      matrices.size() != bones * static_cast<size_t>(frame_count))
    return false;
  bool ok = WriteS32(stream, static_cast<int32_t>(bones)) && WriteS32(stream, frame_count);
  for (const char* name : bone_names) {
    char field[kQuilm_move_file_name_size] = {};
    // The name must leave room for its terminator. By now the header is written, so a false result
    // can leave a partial file.
    if (strlen(name) >= sizeof field) return false;
    memcpy(field, name, strlen(name));
    ok = ok && fwrite(field, 1, sizeof field, stream) == sizeof field && WriteS32(stream, 0);
  }
  for (const qv_matrix34& m : matrices)
    for (int row = 0; row < 4; ++row)
      for (int k = 0; k < 3; ++k) ok = ok && WriteF32(stream, m.m[row][k]);
  return ok;
}
