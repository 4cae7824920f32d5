// The renderer, the code page, the character sets and the Screen as one
// translation unit, so that cp437_glyph, the glyphs' bytes and the cell
// lookups inline into the frame's inner loops: under
// the sanitizers that makes fuzz_renderer about twice as fast.
#include "console/cp437.cpp"
#include "console/screen.cpp"
#include "terminal/character_set.cpp"
#include "terminal/drawing_costs.cpp"
#include "terminal/renderer.cpp"
