/*
 * Both functions are plain lookups by type number, kept apart because the groups differ: type 5
 * shares 'N' with type 3 but takes the caller's fill character, where type 3 gets '0'.
 */
#include "maintenance/column_types.h"

namespace tp {

char column_type_letter(int type) {
  switch (type) {
    case 2:
    case 50:
      return 'Y';
    case 3:
    case 4:
    case 5:
    case 12:
    case 51:
    case 52:
    case 60:
      return 'N';
    case 6:
      return 'M';
    case 7:
    case 8:
    case 53:
    case 54:
    case 55:
    case 56:
    case 57:
      return 'D';
    default:
      return 'S';
  }
}

char column_type_fill(int type, char fill) {
  switch (type) {
    case 3:
    case 4:
    case 51:
    case 52:
      return '0';
    case 5:
    case 6:
    case 12:
    case 60:
      return fill;
    default:
      return ' ';
  }
}

}  // namespace tp
