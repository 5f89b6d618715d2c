// One of SDL's virtual gamepads with every axis and button of a gamepad, for the tests and
// the virtual pad shim alike; header-only, since the shim is a library of its own.
#pragma once

#include <SDL3/SDL.h>

inline SDL_VirtualJoystickDesc virtual_gamepad_desc(Uint16 vendor, Uint16 product,
                                                    const char *name) {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.vendor_id = vendor;
    desc.product_id = product;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.axis_mask = (1u << SDL_GAMEPAD_AXIS_COUNT) - 1;
    desc.button_mask = (1u << SDL_GAMEPAD_BUTTON_COUNT) - 1;
    desc.name = name;
    return desc;
}
