/*
 * Raises each too-small dimension to its minimum, so 100x300 becomes 170x300.
 */
#include "app/form_rules.h"

ProposedSize formCanResize(ProposedSize proposed) {
    if (proposed.width < 170) {
        proposed.width = 170;
    }
    if (proposed.height < 200) {
        proposed.height = 200;
    }
    return proposed;
}
