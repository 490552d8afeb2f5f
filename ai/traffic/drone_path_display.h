// The developer's view of the drone path graph (a cube for every node, a bar
// for every section, and the elastic band from the node being extended to the
// camera) and the path editor's commands. Every rebuild of the view writes the
// run's drone path file. Messages go to the head-up display.
#pragma once

#include <cstdint>

// The editor's state.
struct tDrone_path_display {
  int shown;
  int elasticating;
  int selected;     // node, -1 none
  int highlighted;  // node, -1 none
  uint32_t highlight_end;
};
extern tDrone_path_display gDrone_path_display;

// Per race frame (from the traffic's step): the band follows the camera, and
// an expired highlight is taken off.
void UpdateDronePathDisplay();
// Builds the view: 1, or 0 when its actors or models cannot be made.
int ShowDronePaths();
void ShowDronePathsCommand();
// Hides the view and saves the file.
void HideDronePathsCommand();
// Frees the view's actors and models (race end) and forgets its state.
void DisposeDronePathDisplay();

// The editor's commands; each works on the node nearest the camera (within 2
// units) or at the camera's position.
void NewDroneNodeElastic();
void ExtendDronePath();
void NewDroneNodeLinked();
void LinkDroneNodes();
void StopElastic();
void DroneWaitUp1();
void DroneWaitUp10();
void DroneWaitDown1();
void DroneWaitDown10();
void ShowDroneWait();
void ToggleDroneSmall();
void ShowDroneNodeStatus();
void CheckDronePath();
void MoveDroneNode();
void DeleteNodeSectionsAndOrphans();
// Removes node n and every section linking to it; later nodes move down one.
void DeleteNodeAndSections(int n);
