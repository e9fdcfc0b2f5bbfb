// Keeping the lit diffuse colour in step with the frames-per-second counter.
#pragma once

class SoQtViewer;

// The viewer draws its frames-per-second text after each frame with
// glColor3f while GL_COLOR_MATERIAL is still on, so the text's yellow also
// becomes the diffuse material. It restores the current colour afterwards,
// but not the material. The render action remembers the diffuse colour it
// sent last and does not send an equal one again (and Mesa ignores a
// glColor equal to the current colour), so from the second frame on the
// overlay's green planes were lit in the counter's yellow. This has every
// frame begin by copying the current colour back into the material.
void syncColourMaterialEachFrame(SoQtViewer* viewer);
