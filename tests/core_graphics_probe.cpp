// Built only by the test core_cannot_link_graphics, against the core alone: it calls into GL,
// so its link must fail, whatever the linker's --as-needed makes of the core's libraries.
#include "model/vertex_table.h"

extern "C" void glFlush(void);

int main() {
  setDefaultPolygon();
  glFlush();
  return 0;
}
