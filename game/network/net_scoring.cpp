// The network game's rules: the host's referee, winning, tagging, wasted
// notices, special events, race over, tallies, the pause wait and ranking.
#include "game/network/net_scoring.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cars/car_animation.h"
#include "cars/car_damage.h"
#include "cars/car_physics.h"
#include "cars/car_recovery.h"
#include "cars/car_set_up.h"
#include "cars/crush/repair.h"
#include "cars/powerups.h"
#include "effects/particles/flames.h"
#include "engine/scene/qv_actor.h"
#include "game/data/general_parameters.h"
#include "game/data/options.h"
#include "game/hooks/up_calls.h"
#include "game/net/net_items.h"
#include "game/net/network.h"
#include "game/network/net_players.h"
#include "game/network/net_race_start.h"
#include "game/network/net_scoreboard.h"
#include "game/records/car.h"
#include "game/records/game_flags.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/records/race_progress.h"
#include "services/binary_io.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/helpers.h"
#include "services/random.h"

// Runs the rules of a network game. On the host NetHostGameTick first referees every player, then
// writes the scores and the target or tagged player into the broadcast item, which clients copy in
// NetReceiveScoresItem. Wastings travel as guaranteed notices whose handler shows the texts and,
// on the host, counts kills; wins go out as race-over items followed by the tallies. The state is
// shared through gNet_players and gNet_scoring, which ResetNetScores must renew before a game.
// Places from RankNetPlayers decide championship points and who is tagged next, so they must be
// current when those are worked out.
tNet_scoring gNet_scoring;
int32_t gNet_race_running = 0;

namespace {

constexpr uint32_t kMutual_wasting_ms = 1000;
constexpr uint32_t kNotice_shown_ms = 3000;
constexpr int32_t kAbsent_key = 1000001;
constexpr int kOut_order_absent = 1000;
constexpr int kMessage_key = 4;
constexpr int kMessage_font = -4;
constexpr float kTag_return_distance_squared = 4.0f;  // 2 units apart
constexpr int32_t kStart_score_survival = 100;
constexpr int32_t kStart_score_checkpoints = 65535;  // every checkpoint still to visit
constexpr int kPower = 1;                            // the power upgrade category

// Screen texts.
constexpr int kText_wasted_alone = 172;
constexpr int kText_wasted_by = 171;
constexpr int kText_mutual_1 = 126;
constexpr int kText_mutual_2 = 127;
constexpr int kText_nobody = 216;
constexpr int kText_eliminated = 184;
constexpr int kText_winner = 189;
constexpr int kText_tagged_you[2] = {186, 188};    // type 5, type 6
constexpr int kText_tagged_other[2] = {185, 187};  // type 5, type 6
// Announcements.
constexpr int kAnnounce_out = 28;
constexpr int kAnnounce_wasted = 24;
constexpr int kAnnounce_mutual = 25;
constexpr int kAnnounce_wasted_other = 20;
constexpr int kAnnounce_eliminated = 26;

// Clamped so that loops over the players stay inside gNet_players whatever the stored number is.
int PlayerCount() { return std::clamp(gNumber_of_net_players, 0, kMax_net_players); }
tNet_player& Player(int i) { return gNet_players[i]; }
bool Host() { return gNet_mode == eNet_mode_host; }
int Type() { return gCurrent_net_game.type; }
int32_t Target() { return gCurrent_net_game.options.target_value; }
bool IsUs(int i) { return i == gThis_net_player_index; }
// Our race runs: the race loop is on and the race not over.
bool OurRaceRunning() { return gProgram_state.race_running && !gRace_calls.race_is_over(); }
bool Racing(const tNet_player& p) { return p.status >= eNet_status_racing; }
bool StillIn(const tNet_player& p) { return p.score >= 0; }

int FindPlayerIndex(uint32_t id) {
  for (int i = 0; i < PlayerCount(); ++i)
    if (NetPlayerID(i) == id) return i;
  return -1;
}

// An index outside the players gives an empty name, so callers can format a text without testing
// it first.
const char* NameOf(int i) { return i >= 0 && i < PlayerCount() ? Player(i).name : ""; }

void ShowText(const char* text) {
  gHeadup_calls.new_text(kMessage_key, 0, static_cast<int>(kNotice_shown_ms), kMessage_font, text, 0);
}

// "%s %s" of a player's name and a screen text.
void NameAndText(char (&out)[kNet_text_field_size], int player, int text) {
  snprintf(out, sizeof out, "%s %s", NameOf(player), GetMiscText(text));
}

// An item of type whose four-byte head is written; the caller fills the rest
// through the writer, then sends it.
struct tItem_build {
  // Null when no message could be built; the writer is then empty, so each sender tests this
  // before writing.
  tNet_message* message;
  tByte_writer w;
};
tItem_build BuildItem(uint8_t type) {
  tItem_build b{NetBuildMessage(type, 0), {}};
  if (b.message) {
    const uint32_t size = NetContentsSize(type, 0);
    // The writer starts behind the item's head and ends with the item, so its room is
    // NetContentsSize less kNet_item_header_size.
    b.w = WriterToMemory(std::span<uint8_t>(NetMessageItems(b.message), size).subspan(kNet_item_header_size));
  }
  return b;
}

// The receiver is chosen by to: 0 for all, 1 for player_id, anything else for the host. The code
// and all four values are written for every event, so the item has one layout: 5 words, 20 bytes.
void SendSpecial(int to, uint32_t player_id, int code, const std::array<int32_t, 4>& values) {
  tItem_build b = BuildItem(kNet_item_special);
  if (!b.message) return;
  WriteS32(&b.w, code);
  for (int32_t v : values) WriteS32(&b.w, v);
  if (to == 0)
    NetSendGuaranteedToAll(&gCurrent_net_game, b.message, nullptr);
  else if (to == 1)
    NetSendGuaranteedToPlayer(&gCurrent_net_game, b.message, player_id, nullptr);
  else
    NetSendGuaranteedToHost(&gCurrent_net_game, b.message, nullptr);
}

void SendRaceOverTo(uint32_t player_id, int reason) {
  tItem_build b = BuildItem(kNet_item_race_over);
  if (!b.message) return;
  WriteS32(&b.w, reason);
  NetSendGuaranteedToPlayer(&gCurrent_net_game, b.message, player_id, nullptr);
}

void SendTallies() {
  tItem_build b = BuildItem(kNet_item_tallies);
  if (!b.message) return;
  // Every slot is written, with zeros past the last player, because NetReceiveTallies reads
  // kMax_net_players triples. The order of played, won and points must match there.
  for (int i = 0; i < kMax_net_players; ++i) {
    const bool listed = i < PlayerCount();
    WriteS32(&b.w, listed ? Player(i).games_played : 0);
    WriteS32(&b.w, listed ? Player(i).games_won : 0);
    WriteS32(&b.w, listed ? Player(i).championship_points : 0);
  }
  NetSendGuaranteedToAll(&gCurrent_net_game, b.message, nullptr);
  // The sender marks its own tallies as changed too, as the handler does on a machine that
  // receives them.
  gNet_scoring.tallies_changed = 1;
}

void SendWastedNotice(uint32_t victim_id, int32_t culprit) {
  tItem_build b = BuildItem(kNet_item_wasted_notice);
  if (!b.message) return;
  WriteU32(&b.w, victim_id);
  WriteS32(&b.w, culprit);
  // The host referees the wastings: the others take its notices only, and a
  // client's own crash is told to itself alone (the host, simulating the same
  // crash, tells everybody).
  if (Host())
    NetSendGuaranteedToEverybody(&gCurrent_net_game, b.message, nullptr);
  else
    NetSendGuaranteedToPlayer(&gCurrent_net_game, b.message, NetOwnPlayerID(), nullptr);
}

// ---------------------------------------------------------------- referee steps

void Respawn(int i) {
  tNet_player& p = Player(i);
  // Both are cleared before the test for a car: a respawn time left standing would bring the
  // referee back here each frame, and a notice flag left standing would hide the next wasting.
  p.respawn_time = 0;
  p.wasted_notice_sent = 0;
  tCar_spec* car = p.car;
  if (!car) return;
  const int t = Type();
  // These three types put the car back at its saved matrix, when it has a master actor; the other
  // cases go to the player's place on the starting grid.
  if ((t == kNet_type_points || t == kNet_type_checkpoints || t == kNet_type_sequence) && car->car_master_actor)
    car->car_master_actor->t.t.mat = p.saved_matrix;
  else
    PlaceCarAtStart(&gRace_info, p.grid_row, p.start_slot);
  ResetNetCar(car);
  RecoverOrParkCar(car);
  // States of the car stamped before this are of the wasted car: a driver's
  // state still on its way would put it back where it was wasted. The stamp
  // is of the physics clock, as a hit's is, not of the race clock: the two
  // run apart (by the race's start, and further after a stall), and a stamp
  // of one compared with a stamp of the other took the wasted car's stale
  // states or refused the driver's fresh ones.
  MarkNetStatesStaleBefore(car, kNet_reset_stamp_ahead_ms);
  NetSendGrid(i);
  if (IsUs(i)) {
    ResetStuntTimers();
    // Our own credits live in two places, the player's record and the program state, and both get
    // the starting sum.
    p.credits = NetStartingCredits();
    gProgram_state.credits = p.credits;
  }
}

void AnnounceWasting(int i) {
  tNet_player& p = Player(i);
  char text[kNet_text_field_size];
  NameAndText(text, i, kText_wasted_alone);
  // With the time cleared, the referee's test fails on the next frame, so a wasting is announced
  // once.
  p.wasted_time = 0;
  p.credited = 0;
  // Being wasted with no culprit costs a kill. The score may fall below 0 here, which is why
  // RankNetPlayers does not take a negative score as out in this type.
  if (Type() == kNet_type_kills) --p.score;
  NetBroadcastAndShowText(text);
}

int32_t ChampionshipPoints(int index) {
  // Places past the end of the table earn its last entry, and a negative index its first.
  return kNet_championship_points[std::clamp(index, 0, static_cast<int>(kNet_championship_points.size()) - 1)];
}

// Every player has played, nobody won: race over 8 for all.
void EndWithoutWinner() {
  for (int i = 0; i < PlayerCount(); ++i) {
    ++Player(i).games_played;
    SendRaceOverTo(NetPlayerID(i), kRace_over_net_lost);
  }
}

bool LastPlayerInWins() { return IsLastPlayerInGameType(Type()); }

// Player i is still in a game the last one in wins: in type 0 while no wasted
// notice went out for its car, in types 4 and 5 while its score is 0 or more.
bool StillInGame(int i) { return Type() == kNet_type_survival ? !Player(i).wasted_notice_sent : StillIn(Player(i)); }

// last_in receives the highest index still in, so it names the sole survivor only when the result
// is 1; with nobody in it is left untouched.
int CountStillInGame(int* last_in = nullptr) {
  int in = 0;
  for (int i = 0; i < PlayerCount(); ++i)
    if (StillInGame(i)) {
      ++in;
      if (last_in) *last_in = i;
    }
  return in;
}

// The rule of the games the last one in wins, after a player went out: one
// player still in wins, none ends the game for all. Whether the game ended.
bool DecideLastPlayerIn() {
  int last_in = -1;
  const int in = CountStillInGame(&last_in);
  if (in == 1)
    NetGameWon(last_in);
  else if (in == 0)
    EndWithoutWinner();
  return in <= 1;
}

// Type 3: one visited checkpoint (drawn at random) must be visited again.
void RestoreOneCheckpoint(tNet_player& p) {
  const int count = std::clamp(gRace_progress.checkpoints_per_lap, 0, 16);
  // The upper half of the score is the count still to visit from the last referee pass; when it
  // equals the lap's count, nothing has been visited and there is nothing to give back.
  if (count == 0 || (p.score >> 16) == count) return;
  int c = RandomInt(0, count - 1);
  // Walks on from the drawn one to the next visited checkpoint. With 4 checkpoints, bits 1011 and
  // a draw of 3, it passes 3, 0 and 1, stops at 2 and leaves 1111. The limit on tries ends the
  // walk when every bit is set.
  for (int tries = 0; tries < count && (p.score & (1 << c)); ++tries) c = (c + 1) % count;
  p.score |= 1 << c;
}

void ApplyWastedRule(int i, uint32_t now) {
  tNet_player& p = Player(i);
  switch (Type()) {
    case kNet_type_survival:
      // The caller has already set wasted_notice_sent, so this player is no longer counted: with
      // two others still in, it earns entry 2, the third place's. The early return leaves no
      // respawn time, as a wasted car is out for good.
      p.championship_points += ChampionshipPoints(CountStillInGame());
      DecideLastPlayerIn();
      return;
    case kNet_type_points:
    case kNet_type_tag:
      // Integer halving drops the remainder, so 75 becomes 37.
      p.score /= 2;
      // The tag moves on from a wasted car, which needs a second player to take it.
      if (Type() == kNet_type_tag && gNet_scoring.tagged == i && PlayerCount() > 1) NetChooseNewIt(i);
      break;
    case kNet_type_checkpoints:
      RestoreOneCheckpoint(p);
      break;
    case kNet_type_tag_out:
      // Here being wasted brings the tag instead of losing it; NetSetItPlayer does nothing if this
      // player already has it.
      NetSetItPlayer(i);
      break;
    default:
      break;
  }
  p.respawn_time = now + kNet_respawn_delay;
  // 0 stands for no respawn pending, so a sum that wraps round to exactly 0 is moved on by one.
  if (!p.respawn_time) p.respawn_time = 1;
}

// Counts the set bits, each a checkpoint still to visit. Bits beyond the lap's count are ignored:
// the starting 65535 with 5 checkpoints gives 5.
int CountCheckpointsLeft(int32_t score) {
  const int count = std::clamp(gRace_progress.checkpoints_per_lap, 0, 16);
  int left = 0;
  for (int c = 0; c < count; ++c) left += (score >> c) & 1;
  return left;
}

// Type 4 or 5: the marked player (still in) is out; the last one in wins.
void Eliminate(int marked) {
  // The marked player is itself still in at this point, hence the 1 taken off. With no other
  // player left in there is nobody to win, so nothing happens.
  const int others_in = CountStillInGame() - 1;
  if (others_in < 1) return;
  tNet_player& p = Player(marked);
  if (p.car && !p.car->wasted) MarkCarWasted(p.car);
  // Set so that the next referee pass does not take this car for a fresh wasting, with its notice
  // and its respawn.
  p.wasted_notice_sent = 1;
  // Must come before DecideLastPlayerIn, which counts the players by the sign of their score.
  p.score = -1;
  // With four players in, the marked one leaves three others and earns entry 3, the fourth
  // place's.
  p.championship_points += ChampionshipPoints(others_in);
  if (DecideLastPlayerIn()) return;
  // Reached only while the game goes on: the tagged player has just gone out, so the tag needs a
  // new holder.
  if (Type() == kNet_type_tag_out) NetChooseNewIt(marked);
  NetSendSpecialToPlayer(NetPlayerID(marked), kNet_special_eliminated);
  char text[kNet_text_field_size];
  NameAndText(text, marked, kText_eliminated);
  NetBroadcastAndShowText(text);
}

void SetOwnRaceOver() { gNet_scoring.local_race_over = 1; }

}  // namespace

// ---------------------------------------------------------------- scores

int NetStartingCredits() {
  // The index comes unchecked from the host's game details or an edited
  // options file: one outside the table would read past it, so it gives none.
  const int index = gCurrent_net_game.options.starting_credits_index;
  return index >= 0 && index < static_cast<int>(std::size(gGeneral.net_starting_credits))
             ? gGeneral.net_starting_credits[index]
             : 0;
}

void InitNetPlayerScore(tNet_player* player) {
  const int t = Type();
  // The start values suit how each type reads its score: a health percentage, a mask of
  // checkpoints, or a plain count or time from 0.
  player->score = t == kNet_type_survival      ? kStart_score_survival
                  : t == kNet_type_checkpoints ? kStart_score_checkpoints
                                               : 0;
  player->credits = NetStartingCredits();
  player->respawn_time = 0;
  player->wasted_notice_sent = 0;
}

void ResetNetScores() {
  for (int i = 0; i < PlayerCount(); ++i) InitNetPlayerScore(&Player(i));
  const int32_t target = gCurrent_net_game.options.target_value;
  // Drops the tagged player, the last notice and the flags of the previous game in one go, so the
  // points target has to be set after it.
  gNet_scoring = tNet_scoring{};
  // The type-2 target is the game's own target value; with none set a
  // type-2 game has no target (never the 0 every score starts at).
  gNet_scoring.points_target = target > 0 ? target : 0;
}

void NetHostGameTick() {
  if (!Host()) return;
  // Refereed before the scores are written, so the item carries the results of this frame.
  NetRefereeFrame();
  uint8_t* item = NetGetBroadcastContents(kNet_item_scores, 0);
  if (!item) return;
  tByte_writer w =
      WriterToMemory(std::span<uint8_t>(item, NetContentsSize(kNet_item_scores, 0)).subspan(kNet_item_header_size));
  const int t = Type();
  const int tagged = gNet_scoring.tagged;
  // The meaning of this first word depends on the game type: the points target, the tagged
  // player's ID, or 0. NetReceiveScores tells them apart by the same tests of the type, so both
  // must change together.
  if (t == kNet_type_points)
    WriteS32(&w, gNet_scoring.points_target);
  else if (IsTagGameType(t) && tagged >= 0 && tagged < PlayerCount())
    WriteU32(&w, NetPlayerID(tagged));
  else
    WriteS32(&w, 0);
  // Scores go by player index into a fixed number of slots, with 0 in those past the last player,
  // as the reader takes them all.
  for (int i = 0; i < kMax_net_players; ++i) WriteS32(&w, i < PlayerCount() ? Player(i).score : 0);
}

void NetRefereeFrame() {
  const uint32_t now = GetGameTime();
  const int t = Type();
  const bool tag_game = IsTagGameType(t);
  tNet_scoring& s = gNet_scoring;
  if (tag_game) {
    // Covers the start of a game and any other time when nobody holds the tag.
    if (s.tagged < 0) NetChooseNewIt(-1);
    // The previous holder cannot be tagged again through NetMakePlayerIt until the two cars are
    // far enough apart, which stops touching cars from passing the tag back and forth.
    const int prev = s.previous_tagged;
    if (prev >= 0 && prev < PlayerCount() && s.tagged >= 0 && s.tagged < PlayerCount() && Player(prev).car &&
        Player(s.tagged).car) {
      qv_vector3 apart;
      QvVector3Sub(&apart, &Player(prev).car->pos, &Player(s.tagged).car->pos);
      if (QvVector3LengthSquared(&apart) >= kTag_return_distance_squared) s.previous_tagged = -1;
    }
  }
  int marked = -1;
  int lowest = -1;
  bool lowest_tied = false;
  for (int i = 0; i < PlayerCount(); ++i) {
    tNet_player& p = Player(i);
    // Respawns that fall due after the race is over are left undone.
    if (p.respawn_time && now >= p.respawn_time && gRace_progress.race_over_reason < 0) Respawn(i);
    // A wasting that no culprit has been credited with by the end of the delay is announced as the
    // player's own doing.
    if (p.wasted_time && !p.credited && now - p.wasted_time > kNet_wasted_announce_delay) AnnounceWasting(i);
    tCar_spec* car = p.car;
    if (car) {
      CheckCarWasted(car);
      // The flag lets each wasting through once until Respawn clears it, and it has to be set
      // before ApplyWastedRule, which counts who is still in by it.
      if (car->wasted && !p.wasted_notice_sent) {
        p.wasted_notice_sent = 1;
        SendWastedNotice(NetPlayerID(i), kNet_culprit_self);
        ApplyWastedRule(i, now);
      }
    }
    switch (t) {
      case kNet_type_survival:
        // Taken afresh from the car on each pass, so nothing else needs to keep this score up to
        // date.
        if (car) p.score = car->wasted ? -kNet_out_score : CarHealthPercent(car);
        break;
      case kNet_type_points:
        // A target of 0 means there is none; the test of the running race keeps a finished one
        // from being won again.
        if (s.points_target > 0 && p.score >= s.points_target && OurRaceRunning()) NetGameWon(i);
        break;
      case kNet_type_checkpoints: {
        const int left = CountCheckpointsLeft(p.score);
        // The low 16 bits stay the mask and the count goes above them: a mask of 0x0005 gives 2
        // left and a score of 0x00020005.
        p.score = (p.score & 0xFFFF) | (left << 16);
        if (left == 0 && OurRaceRunning()) NetGameWon(i);
        break;
      }
      case kNet_type_sequence:
        if (!StillIn(p)) break;
        // Finds the player furthest behind and whether that place is shared. Scores of 3, 2, 2 are
        // a tie and mark nobody, while 3, 2, 4 marks the second player.
        if (lowest < 0 || p.score < Player(lowest).score) {
          lowest = i;
          lowest_tied = false;
        } else if (p.score == Player(lowest).score) {
          lowest_tied = true;
        }
        break;
      case kNet_type_tag_out:
        if (i == s.tagged && !gRace_calls.start_countdown_running() && StillIn(p)) {
          // Time spent tagged adds up by the frame period, and reaching the target puts this
          // player out; in the other tag type the same sum wins the game.
          p.score += static_cast<int32_t>(gGame_clock.frame_period);
          if (p.score >= Target()) marked = i;
        }
        break;
      case kNet_type_tag:
        if (i == s.tagged && !gRace_calls.start_countdown_running() && OurRaceRunning()) {
          p.score += static_cast<int32_t>(gGame_clock.frame_period);
          if (p.score >= Target()) NetGameWon(i);
        }
        break;
      default:
        break;
    }
  }
  if (t == kNet_type_sequence && lowest >= 0 && !lowest_tied) marked = lowest;
  // Left until after the loop, because an elimination changes scores and may move the tag while
  // the players are still being compared.
  if ((t == kNet_type_sequence || t == kNet_type_tag_out) && marked >= 0) Eliminate(marked);
}

// The referee's own rules count the players still in only when a car is
// wasted or a player eliminated; a player who leaves would leave a game the
// last one in wins with nobody to end it (the host raced on alone forever).
void NetRefereeDeparture() {
  if (Host() && OurRaceRunning() && LastPlayerInWins()) DecideLastPlayerIn();
}

void NetGameWon(int index) {
  if (index < 0 || index >= PlayerCount()) return;
  // Brings the places up to date without drawing, since the points below are paid by place.
  RankNetPlayers(1);
  tNet_player& winner = Player(index);
  SendRaceOverTo(NetPlayerID(index), kRace_over_net_won);
  ++winner.games_won;
  const bool elimination = LastPlayerInWins();
  // In these games each loser was paid on going out, so only the winner is paid here; the loop
  // below pays by place in the other types.
  if (elimination) winner.championship_points += kNet_championship_points[0];
  char text[kNet_text_field_size];
  NameAndText(text, index, kText_winner);
  for (int i = 0; i < PlayerCount(); ++i) {
    tNet_player& p = Player(i);
    if (!elimination) {
      int best = p.scoreboard_position;
      // Equal scores share the best place among them: players at places 1 and 2 with the same
      // score both earn entry 1.
      for (int j = 0; j < PlayerCount(); ++j)
        if (Player(j).score == p.score) best = std::min(best, Player(j).scoreboard_position);
      p.championship_points += ChampionshipPoints(best);
    }
    ++p.games_played;
    // The winner already has its own race-over item from above and must not get the losing one as
    // well.
    if (i == index) continue;
    SendRaceOverTo(NetPlayerID(i), kRace_over_net_lost);
    NetSendTextToPlayer(text, NetPlayerID(i));
  }
  SendTallies();
}

// ---------------------------------------------------------------- tagging

void NetMakePlayerIt(int player) {
  const int t = Type();
  if (!IsTagGameType(t)) return;
  const uint32_t now = GetGameTime();
  // A tag has to be held longer than kNet_tag_hold_ms before it can pass on, and it cannot go
  // straight back to the previous holder.
  if (now - gNet_scoring.tag_change_time <= kNet_tag_hold_ms || player == gNet_scoring.previous_tagged) return;
  // Noted before NetSetItPlayer, which overwrites the present holder.
  gNet_scoring.previous_tagged = gNet_scoring.tagged;
  gNet_scoring.tag_change_time = now;
  NetSetItPlayer(player);
}

void NetSetItPlayer(int player) {
  // Tagging the present holder again does nothing, so its texts and pulse are not repeated.
  if (player < 0 || player >= PlayerCount() || player == gNet_scoring.tagged) return;
  const int t = Type();
  const int game = t == kNet_type_tag ? 1 : 0;
  // One tag type takes the power upgrades from the car that gets the tag, the other, below, from
  // the car that gives it up.
  if (t == kNet_type_tag && Player(player).car) Player(player).car->upgrade_levels[kPower] = 0;
  const int old = gNet_scoring.tagged;
  if (t == kNet_type_tag_out && old >= 0 && old < PlayerCount() && Player(old).car)
    Player(old).car->upgrade_levels[kPower] = 0;
  gNet_scoring.tagged = player;
  // The others chase this car; the race loop's StopCarPulse ends a pulse.
  if (Player(player).car) StartCarPulse(Player(player).car);
  char text[kNet_text_field_size];
  snprintf(text, sizeof text, "%s", GetMiscText(kText_tagged_you[game]));
  NetSendTextToPlayer(text, NetPlayerID(player));
  NameAndText(text, player, kText_tagged_other[game]);
  // The holder has already had its own wording, so the text naming it goes to everybody else.
  for (int i = 0; i < PlayerCount(); ++i)
    if (i != player) NetSendTextToPlayer(text, NetPlayerID(i));
}

void NetChooseNewIt(int excluded) {
  // Forgets the previous holder, as a freshly chosen tag has nobody to be handed back to.
  gNet_scoring.previous_tagged = -1;
  const int count = PlayerCount();
  if (count == 0) return;
  int chosen = -1;
  if (Type() == kNet_type_tag_out) {
    // This type tags the player in first place, and player 0 when nobody is ranked there.
    chosen = 0;
    for (int i = 0; i < count; ++i)
      if (Player(i).scoreboard_position == 0) chosen = i;
  } else {
    // The other type tags the player in last place, unless that is the excluded one; chosen then
    // stays at -1 and the draw below decides.
    for (int i = 0; i < count && chosen < 0; ++i)
      if (i != excluded && Player(i).scoreboard_position == count - 1) chosen = i;
    if (chosen < 0) {
      const bool excluded_running =
          excluded >= 0 && excluded < count && !(Player(excluded).car && Player(excluded).car->wasted);
      // Draws again while the excluded player comes up, but accepts it when its car is wasted or
      // it is the only player, for which the loop would not end.
      do {
        chosen = RandomInt(0, count - 1);
      } while (chosen == excluded && excluded_running && count > 1);
    }
  }
  NetSetItPlayer(chosen);
}

int NetTaggedPlayer() { return gNet_scoring.tagged; }

// The test for 0 or more keeps a tag held by nobody from matching a player index of -1.
int NetIsDesignatedPlayer() { return gNet_scoring.tagged >= 0 && gNet_scoring.tagged == gThis_net_player_index; }

int NetLocalRaceFinished() { return gNet_scoring.local_race_over; }

// ---------------------------------------------------------------- sends

void NetSendSpecialToAll(int code, std::array<int32_t, 4> values) { SendSpecial(0, 0, code, values); }

void NetSendSpecialToPlayer(uint32_t player_id, int code, std::array<int32_t, 4> values) {
  SendSpecial(1, player_id, code, values);
}

void NetSendSpecialToHost(int code, std::array<int32_t, 4> values) { SendSpecial(2, 0, code, values); }

void NetSendRaceOver(int reason) {
  // Cleared first, so the wait ends even when no message can be built.
  gNet_race_start.all_ready_wait = 0;
  tItem_build b = BuildItem(kNet_item_race_over);
  if (!b.message) return;
  WriteS32(&b.w, reason);
  NetSendGuaranteedToAll(&gCurrent_net_game, b.message, nullptr);
}

void NetSendWastedNotice(const tCar_spec* victim, const tCar_spec* rammer) {
  int v = -1, r = -1;
  for (int i = 0; i < PlayerCount(); ++i) {
    if (Player(i).car == victim) v = i;
    if (rammer && Player(i).car == rammer) r = i;
  }
  if (v < 0) return;
  // Without a rammer the victim did it itself; a rammer that is no player's car is marked as such,
  // and otherwise the player's ID is sent.
  const int32_t culprit = !rammer ? kNet_culprit_self
                          : r < 0 ? kNet_culprit_not_player
                                  : static_cast<int32_t>(NetPlayerID(r));
  SendWastedNotice(NetPlayerID(v), culprit);
}

// ---------------------------------------------------------------- handlers

void NetReceiveRaceOver(const tNet_received_item& item) {
  tByte_reader r = ReaderFromMemory(item.bytes.subspan(kNet_item_header_size), "race over");
  const int32_t reason = ReadS32(&r);
  // Accepts one unbroken range of reasons, so a new reason has to lie between these two to get
  // through.
  if (reason < kRace_over_laps_done || reason > kRace_over_net_lost) {
    DiagnosticPrintf("Race over item from player %08x with reason %d dropped", item.sender_id, reason);
    return;
  }
  // Cleared before the test below, so it is reset even on a machine whose race is not running.
  gNet_scoring.local_race_over = 0;
  if (!gProgram_state.race_running) return;
  // The host acts on the won and lost reasons alone; a client takes every reason in the range.
  if (!Host() || reason == kRace_over_net_won || reason == kRace_over_net_lost) gRace_calls.race_over(reason);
}

void NetReceiveScores(int32_t value) {
  const int t = Type();
  if (t == kNet_type_points) {
    gNet_scoring.points_target = value;
  } else if (IsTagGameType(t)) {
    const int tagged = gNet_scoring.tagged;
    if (tagged >= 0 && tagged < PlayerCount() && NetPlayerID(tagged) == static_cast<uint32_t>(value)) return;
    const int i = FindPlayerIndex(static_cast<uint32_t>(value));
    // Stored directly rather than through NetSetItPlayer, because the host has already sent the
    // texts. An ID that matches no player leaves the tag where it was.
    if (i >= 0) gNet_scoring.tagged = i;
  }
}

void NetReceiveScoresItem(const tNet_received_item& item) {
  if (Host()) return;  // the host keeps the scores
  tByte_reader r = ReaderFromMemory(item.bytes.subspan(kNet_item_header_size), "scores");
  NetReceiveScores(ReadS32(&r));
  // All slots are read, though only those of present players are kept.
  for (int i = 0; i < kMax_net_players; ++i) {
    const int32_t score = ReadS32(&r);
    if (i < PlayerCount()) Player(i).score = score;
  }
}

void NetReceiveWastedNotice(const tNet_received_item& item) {
  tByte_reader r = ReaderFromMemory(item.bytes.subspan(kNet_item_header_size), "wasted notice");
  const uint32_t victim_id = ReadU32(&r);
  const int32_t culprit_id = ReadS32(&r);
  const int victim = FindPlayerIndex(victim_id);
  if (victim < 0) {
    DiagnosticPrintf("Wasted notice from player %08x for unknown player %08x dropped", item.sender_id, victim_id);
    return;
  }
  tNet_player& v = Player(victim);
  const uint32_t now = GetGameTime();
  if (v.car && !v.car->wasted) MarkCarWasted(v.car);
  if (IsUs(victim)) {
    if (Type() == kNet_type_survival) {
      gHeadup_calls.new_announcement(kAnnounce_out);
      // A wasted car does not come back in a survival game, so our own race ends here.
      SetOwnRaceOver();
    } else {
      // We wasted somebody less than a second before being wasted ourselves. The same test stands
      // the other way round at the end, so whichever notice comes second is the one announced as
      // mutual.
      const bool mutual = gNet_scoring.we_wasted_time && now - gNet_scoring.we_wasted_time < kMutual_wasting_ms;
      gHeadup_calls.new_announcement(mutual ? kAnnounce_mutual : kAnnounce_wasted);
    }
    gNet_scoring.we_were_wasted_time = now;
  }
  if (culprit_id == kNet_culprit_self) {
    // Only starts the clock, without restarting one already running: a notice with a culprit may
    // still follow before the referee announces the wasting. A clock reading of 0 is stored as 1,
    // as 0 means not wasted.
    if (!v.wasted_time) v.wasted_time = now ? now : 1;
    return;
  }
  // The first notice with a culprit counts; later ones are dropped while the credit stands, so a
  // kill is not scored twice.
  if (v.credited) return;
  const int culprit = culprit_id == kNet_culprit_not_player ? -1 : FindPlayerIndex(static_cast<uint32_t>(culprit_id));
  // Clients leave the count alone, as their scores come from the host's broadcast.
  if (culprit >= 0 && Host() && Type() == kNet_type_kills) {
    ++Player(culprit).score;
    if (Player(culprit).score >= Target()) NetGameWon(culprit);
  }
  v.wasted_time = now ? now : 1;
  v.credited = 1;
  char text[kNet_text_field_size];
  tNet_scoring& s = gNet_scoring;
  const uint32_t culprit_player_id = culprit >= 0 ? NetPlayerID(culprit) : 0;
  // Mutual when the last notice named the same two the other way round within a second: A wasted
  // by B at 5000, then B by A at 5600, is 600 ms apart.
  if (culprit >= 0 && s.last_notice_valid && s.last_culprit_id == NetPlayerID(victim) &&
      s.last_victim_id == culprit_player_id && now - s.last_notice_time < kMutual_wasting_ms)
    snprintf(text, sizeof text, "%s %s %s %s", v.name, GetMiscText(kText_mutual_1), NameOf(culprit),
             GetMiscText(kText_mutual_2));
  else
    snprintf(text, sizeof text, "%s %s %s", v.name, GetMiscText(kText_wasted_by),
             culprit >= 0 ? NameOf(culprit) : GetMiscText(kText_nobody));
  ShowText(text);
  // Recorded after the comparison above, which needs the notice before this one.
  s.last_notice_valid = 1;
  s.last_notice_time = now;
  s.last_victim_id = NetPlayerID(victim);
  s.last_culprit_id = culprit_player_id;
  if (culprit >= 0 && IsUs(culprit)) {
    const bool mutual = s.we_were_wasted_time && now - s.we_were_wasted_time < kMutual_wasting_ms;
    gHeadup_calls.new_announcement(mutual ? kAnnounce_mutual : kAnnounce_wasted_other);
    s.we_wasted_time = now;
  }
}

void NetHandleSpecial(const tNet_received_item& item) {
  tByte_reader r = ReaderFromMemory(item.bytes.subspan(kNet_item_header_size), "special event");
  const int32_t code = ReadS32(&r);
  // Only the first of the four values is read, as no event handled here uses the others.
  const int32_t value = ReadS32(&r);
  const int t = Type();
  const bool checkpoint_game = t == kNet_type_checkpoints || t == kNet_type_sequence || t == kNet_type_tag_out;
  switch (code) {
    case kNet_special_checkpoint:
      if (checkpoint_game) gRace_calls.announce_checkpoint(1);
      break;
    case kNet_special_wrong_checkpoint:
      // The checkpoint is held to 0 to 15, the range of the score's 16 bits.
      if (checkpoint_game) gRace_calls.wrong_checkpoint(std::clamp(value, 0, 15));
      break;
    case kNet_special_eliminated:
      if (checkpoint_game) {
        gHeadup_calls.new_announcement(kAnnounce_eliminated);
        SetOwnRaceOver();
      }
      break;
    case kNet_special_car_wasted: {
      // The event carries no player, so the wasted car is the one belonging to whoever sent it.
      const int sender = item.sender_index;
      if (sender >= 0 && sender < PlayerCount() && Player(sender).car && !Player(sender).car->wasted)
        MarkCarWasted(Player(sender).car);
      break;
    }
    case kNet_special_world_complete:
      gNet_race_start.waiting_to_start = 0;
      break;
    case kNet_special_pause:
      // Does not return until the pause is over, so the unpause below is handled from within the
      // waiting loop's own service of the network.
      NetWaitWhilePaused();
      break;
    case kNet_special_unpause:
      gNet_scoring.pause_armed = 0;
      break;
    default:
      DiagnosticPrintf("Special event %d from player %08x dropped", code, item.sender_id);
      break;
  }
}

void NetReceiveTallies(const tNet_received_item& item) {
  tByte_reader r = ReaderFromMemory(item.bytes.subspan(kNet_item_header_size), "tallies");
  for (int i = 0; i < kMax_net_players; ++i) {
    // Read before the test of the index to keep in step with the sender; the declarators are
    // evaluated from left to right, so the order is that of SendTallies.
    const int32_t played = ReadS32(&r), won = ReadS32(&r), points = ReadS32(&r);
    if (i >= PlayerCount()) continue;
    Player(i).games_played = played;
    Player(i).games_won = won;
    Player(i).championship_points = points;
  }
  gNet_scoring.tallies_changed = 1;
}

// ---------------------------------------------------------------- ranking

void RankNetPlayers(int rank_only) {
  struct tRow {
    int index;
    int32_t key;
    int out_order;
    int previous;
  };
  const int t = Type();
  // Fewest checkpoints left or least time tagged ranks first here. A checkpoint score compares by
  // its count first, since that sits in the upper bits.
  const bool ascending = t == kNet_type_checkpoints || t == kNet_type_tag_out;
  std::array<tRow, kMax_net_players> rows;
  for (int i = 0; i < kMax_net_players; ++i) {
    if (i < PlayerCount() && Racing(Player(i))) {
      const tNet_player& p = Player(i);
      // Players who are out carry their former place plus one: out at place 3 gives 4, behind
      // everybody still in, who have 0, and ahead of absent players. Those out thus keep their
      // order among themselves.
      const bool out = p.score == kNet_out_score || p.score == -kNet_out_score || (t != kNet_type_kills && p.score < 0);
      rows[i] = {i, p.score, out ? p.scoreboard_position + 1 : 0, p.scoreboard_position};
    } else {
      rows[i] = {-1, ascending ? kAbsent_key : -kAbsent_key, kOut_order_absent, kMax_net_players + i};
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [ascending](const tRow& a, const tRow& b) {
    // Players still in come first, then the order of going out, then the score, and last the
    // former place, so equal scores do not swap rows from frame to frame.
    if ((a.out_order == 0) != (b.out_order == 0)) return a.out_order == 0;
    if (a.out_order != b.out_order) return a.out_order < b.out_order;
    if (a.key != b.key) return ascending ? a.key < b.key : a.key > b.key;
    return a.previous < b.previous;
  });
  for (int r = 0; r < kMax_net_players; ++r)
    if (rows[r].index >= 0) Player(rows[r].index).scoreboard_position = r;
  if (!rank_only) DrawNetScoreboardRows();
}

int32_t* NetPlayerCheckpoints(int player) {
  // Points at the score itself and not a copy, so clearing a bit through it marks a checkpoint as
  // visited for the next referee pass. Null for an index outside the players.
  return player >= 0 && player < PlayerCount() ? &Player(player).score : nullptr;
}

int NetPlayerRank(int player) {
  // An index outside the players gives one past the last possible place, which no ranked player
  // can have.
  return player >= 0 && player < PlayerCount() ? Player(player).scoreboard_position : kMax_net_players;
}
