// What the action replay keeps of the race while it plays: each owner pairs
// its values with its keep in one routine that copies them one way, so that
// keeping and bringing back name the same values.
#pragma once

// The two ways a value is copied: from the race into the keep, and back.
constexpr auto kKeep_aside = [](const auto& race, auto& kept) { kept = race; };
constexpr auto kBring_back = [](auto& race, const auto& kept) { race = kept; };
