// The engine objects the race view is made of, made once at start-up and kept
// until the program ends: the self actor with its four children, the spare,
// race and mirror cameras, the line actor, and the 2D camera with the eighteen
// flat head-up objects the head-up display places and shows. Also the cameras'
// projection, the mirror camera's render target, the render window and the
// texture-size rounding of the screen device.
#pragma once

#include <array>
#include <cstdint>

struct qv_actor;
struct qv_material;
struct qv_model;
struct qv_pixelmap;

// The self actor hangs under the root; its four children are the roots the
// frame renderer adds as decal layers 1 to 4.
constexpr int kSelf_child_count = 4;
extern qv_actor* gSelf_actor;
extern qv_actor* gSelf_children[kSelf_child_count];
// Smash decal quads are shown under decal layer 1, the layer drawn with the
// least depth bias.
extern qv_actor*& gSmash_decal_root;

// The first camera (not linked; the yon changes reach it too), the race
// camera under the root (the view of the race) and the mirror camera (not
// linked, mirrored along z).
extern qv_actor* gCamera;
extern qv_actor* gRace_camera;
extern qv_actor* gMirror_camera;
// The mirror view's target (a part of the back screen) and its depth buffer;
// NULL while there is no mirror.
extern qv_pixelmap* gMirror_target;
extern qv_pixelmap* gMirror_depth;
// The race's depth buffer, which the mirror view shares; set by the frame
// renderer's set-up.
extern qv_pixelmap* gDepth_buffer;

// The line actor "gLine_actor" under the hidden line parent, with its model and material.
extern qv_actor* gLine_actor;
extern qv_model* gLine_model;
extern qv_material* gLine_material;

// The flat head-up objects, in the order they are made.
enum e2d_object : int {
  k2d_dim,
  k2d_gurn,
  k2d_headup,
  k2d_headup2,
  k2d_powerup_hud,
  k2d_statbar_hud1,
  k2d_hud_curve,
  k2d_statbar_hud3,
  k2d_hud_square,
  k2d_statbar_hud5,
  k2d_timer_left_hud,
  k2d_timer_right_hud,
  k2d_statbar_right_hud,
  k2d_map_hud,
  k2d_test_font,
  k2d_armour,
  k2d_power,
  k2d_offence,
  k2d_object_count
};
// How one flat object starts: its name stem, colour, material flags, the
// opacity of its extra renderer state (0: none), its texture coordinates and
// its rectangle on the 640x480 screen (w 0: none).
struct t2d_object_spec {
  const char* stem;
  uint32_t colour;  // 0x00RRGGBB
  uint32_t flags;
  int opacity;  // 0..255, drawn blended; 0 no extra state
  enum eTexture_extent : int { kNo_coordinates, kWhole_texture, kRounded } extent;
  int w, h, x, y;
};
extern const std::array<t2d_object_spec, k2d_object_count> k2d_object_specs;
// The 2D camera "g2d_camera" (parallel) and the objects under it.
extern qv_actor* g2d_camera;
extern qv_actor* g2d_actors[k2d_object_count];
extern qv_model* g2d_models[k2d_object_count];
extern qv_material* g2d_materials[k2d_object_count];

// Makes the self actor under the root and its four children; any failure is
// fatal error 6.
void CreateSelfActor();
// Makes the first and race cameras (the race camera linked under the root)
// from the general field of view, hither and yon and the screen's aspect, and
// the mirror camera with half the yon; any failure is fatal error 5. Sets the
// funk activation range from the mirror camera's yon.
void CreateCameras();
// Makes "gLine_model" (2 vertices, 1 face), "gLine_material" and
// "gLine_actor", registers model and material and links the actor under the
// hidden line parent; a failed allocation is fatal error 94.
void CreateLineActor();
// Makes the 2D camera and the eighteen objects of k2d_object_specs under it,
// placed by their rectangles and not drawn; a failed allocation is fatal
// error 94.
void Create2DObjects();
// Places the quad of a flat object at x .. x + w, -y .. -(y + h) and prepares
// its positions again.
void Place2DObject(qv_model* model, int w, int h, int x, int y);

// Applies the yon to the view cameras.
void SetCameraProjection();
// Points the mirror camera as the player's car says (field of view, aspect of
// its mirror rectangle, position) and makes its target again; nothing before
// the cameras are made.
void SetMirrorCamera();
// Frees the mirror target and, when the mirror view is on, makes it again
// from the player's mirror rectangle, with its origin at its centre.
void RebuildMirrorTarget();
// The render window is always the whole screen of the current mode.
void ComputeRenderWindow();

// The next power of two not below size when the screen device wants
// power-of-two textures, else size.
int RoundTextureWidth(int size);
int RoundTextureHeight(int size);

// Converts the cursor frames, the cursor giblets and the font images to the
// back screen's pixel layout (on a 5-5-5 screen).
void ConvertInterfaceImages();

// Frees every object made here and forgets them (for tests).
void DisposeSceneObjects();
