// The network mode: whether this game plays alone, hosts or joins a network
// game. The loaders read it; the network game sets it.
#pragma once

enum eNet_mode : int {
  eNet_mode_none = 0,       // no network game
  eNet_mode_enquiring = 1,  // asking a host which cars are free
  eNet_mode_host = 2,       // this machine hosts a game
  eNet_mode_client = 3,
};
extern eNet_mode gNet_mode;
