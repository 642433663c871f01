#pragma once

// The drawing library's types, declared for the headers that only pass them
// on: code outside platform/ draws through our own classes and never
// includes the library itself.
typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _PangoLayout PangoLayout;
