#pragma once
// The libraries that play metafiles (libwmf, libemf2svg, librsvg with cairo
// and GLib) are opened on the first picture that needs them rather than
// when the program starts: they bring some sixty shared libraries with them,
// whose loading would otherwise cost every conversion, metafile or not,
// several times the decoding of a small photo. Only the metafile players
// use this unit.

#include <cairo.h>
#include <emf2svg.h>
#include <librsvg/rsvg.h>
#include <libwmf/api.h>
#include <libwmf/gd.h>

// The entry points the players call, under the libraries' own names.
struct TMetafileLibraries {
    decltype(&::cairo_create) cairo_create;
    decltype(&::cairo_destroy) cairo_destroy;
    decltype(&::cairo_scale) cairo_scale;
    decltype(&::cairo_image_surface_create_for_data) cairo_image_surface_create_for_data;
    decltype(&::cairo_image_surface_create_from_png_stream) cairo_image_surface_create_from_png_stream;
    decltype(&::cairo_image_surface_get_data) cairo_image_surface_get_data;
    decltype(&::cairo_image_surface_get_stride) cairo_image_surface_get_stride;
    decltype(&::cairo_image_surface_get_width) cairo_image_surface_get_width;
    decltype(&::cairo_image_surface_get_height) cairo_image_surface_get_height;
    decltype(&::cairo_surface_status) cairo_surface_status;
    decltype(&::cairo_surface_flush) cairo_surface_flush;
    decltype(&::cairo_surface_destroy) cairo_surface_destroy;
    decltype(&::g_object_unref) g_object_unref;
    decltype(&::g_error_free) g_error_free;
    decltype(&::rsvg_handle_new_from_data) rsvg_handle_new_from_data;
    decltype(&::rsvg_handle_get_intrinsic_size_in_pixels) rsvg_handle_get_intrinsic_size_in_pixels;
    decltype(&::rsvg_handle_render_document) rsvg_handle_render_document;
    decltype(&::wmf_api_create) wmf_api_create;
    decltype(&::wmf_api_destroy) wmf_api_destroy;
    decltype(&::wmf_status_function) wmf_status_function;
    decltype(&::wmf_mem_open) wmf_mem_open;
    decltype(&::wmf_scan) wmf_scan;
    decltype(&::wmf_play) wmf_play;
    decltype(&::wmf_gd_function) wmf_gd_function;
    decltype(&::emf2svg) emf2svg;
};

// Opens the libraries once for the whole process; raises EInvalidGraphic
// naming what is missing when one of them or an entry point is not there.
const TMetafileLibraries& MetafileLibraries();

// The players' short name for it.
inline const TMetafileLibraries& Lib()
{
    return MetafileLibraries();
}
