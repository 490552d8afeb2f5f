// What a network race shows of the game: the scoreboard of the players'
// places and scores, the head-up lines of credits and the game's target, the
// announcements of the game type and respawns, and the pause screen a host's
// pause holds every machine on.
#pragma once

#include <cstddef>
#include <cstdint>

struct qv_pixelmap;

// Loads (the network's start; once) / frees (the network's end) the
// scoreboard's position digits, "HDIGITS", registered with the engine's maps;
// without the image the scoreboard draws no digits.
void LoadHeadupDigits();
void FreeHeadupDigits();
extern qv_pixelmap* gHeadup_digits;

// Ranks the players and draws the scoreboard (RankNetPlayers(0)).
void DrawNetScoreboard();
// Draws the scoreboard's rows in their ranked order: per player a dimmed
// row, the position digit, the icon of the player's car, the name (fitted to
// its column once) and the score text; our own row framed.
void DrawNetScoreboardRows();
// The score text of a player's row as the game type shows it; flash_on is the
// 200 ms flasher and tagged whether the player is the tagged one. Returns
// text (at most size - 1 characters).
const char* FormatNetScore(char* text, size_t size, int type, int32_t score, int flash_on, int tagged);

// Every frame of a network race: the game type once at the start, the respawn
// announcement, the credits line (flashing while too low for a recovery) and
// the game line with the game's target.
void UpdateNetHeadupTexts(int displayed_credits);
// The two head-up lines as UpdateNetHeadupTexts writes them (tests).
void FormatNetCreditsLine(char* text, size_t size, int credits);
void FormatNetGameLine(char* text, size_t size, int type, int32_t target, int32_t points_target);

// A host's pause (special event 5): the pause text stays on screen and the
// network is serviced until the unpause arrives, the program leaves the race
// for the main menu or the host ends the game; then the screen fades back.
void NetWaitWhilePaused();
