/*
 * Opens an X connection with xcb and closes it at once, reporting only whether connecting
 * succeeded.
 */
#include "platform/DisplayProbe.h"

#include <xcb/xcb.h>

namespace quorvel::platform {

bool xDisplayOpens(const char* name)
{
    xcb_connection_t* connection = xcb_connect(name, nullptr);
    const bool opens = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return opens;
}

}  // namespace quorvel::platform
