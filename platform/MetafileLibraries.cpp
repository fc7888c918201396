/*
 * Opens the three player libraries with dlopen on first use and copies each needed entry point
 * into one TMetafileLibraries held for the rest of the process. Open loads all three libraries
 * before resolving any symbol. Each failure throws EInvalidGraphic naming the library or entry
 * point that was missing.
 */
#include "MetafileLibraries.h"

#include <dlfcn.h>
#include <string>

#include "Exceptions.h"

namespace {

// Libraries stay open until the process ends: their entry points may be in
// use on any thread.
void* OpenLibrary(const char* name)
{
    // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here rather than
    // midway through playing. RTLD_LOCAL keeps the library's symbols out of the global namespace.
    void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror may return null, so its text is appended only when there is some.
        const char* reason = ::dlerror();
        throw EInvalidGraphic(std::string("The metafile cannot be played: ") + name + " cannot be loaded" +
                              (reason != nullptr ? std::string(" (") + reason + ")" : std::string()));
    }
    return handle;
}

template <class Function> void Resolve(void* library, const char* name, Function& entry)
{
    void* address = ::dlsym(library, name);
    if (address == nullptr)
        throw EInvalidGraphic(std::string("The metafile cannot be played: the entry point ") + name +
                              " is missing from its library");
    // The function-pointer type comes from the struct member, so each entry keeps the signature
    // declared by the library's header.
    entry = reinterpret_cast<Function>(address);
}

TMetafileLibraries Open()
{
    // librsvg brings cairo, GObject and GLib along; libwmf its lite part.
    void* rsvg = OpenLibrary("librsvg-2.so.2");
    void* wmf = OpenLibrary("libwmf-0.2.so.7");
    void* emf = OpenLibrary("libemf2svg.so.1");
    TMetafileLibraries l{};
// #name gives the symbol string and name gives the member, so a member and its symbol are always
// spelled the same.
#define RASTIVA_RESOLVE(library, name) Resolve(library, #name, l.name)
    RASTIVA_RESOLVE(rsvg, cairo_create);
    RASTIVA_RESOLVE(rsvg, cairo_destroy);
    RASTIVA_RESOLVE(rsvg, cairo_scale);
    RASTIVA_RESOLVE(rsvg, cairo_image_surface_create_for_data);
    RASTIVA_RESOLVE(rsvg, cairo_image_surface_create_from_png_stream);
    RASTIVA_RESOLVE(rsvg, cairo_image_surface_get_data);
    RASTIVA_RESOLVE(rsvg, cairo_image_surface_get_stride);
    RASTIVA_RESOLVE(rsvg, cairo_image_surface_get_width);
    RASTIVA_RESOLVE(rsvg, cairo_image_surface_get_height);
    RASTIVA_RESOLVE(rsvg, cairo_surface_status);
    RASTIVA_RESOLVE(rsvg, cairo_surface_flush);
    RASTIVA_RESOLVE(rsvg, cairo_surface_destroy);
    RASTIVA_RESOLVE(rsvg, g_object_unref);
    RASTIVA_RESOLVE(rsvg, g_error_free);
    RASTIVA_RESOLVE(rsvg, rsvg_handle_new_from_data);
    RASTIVA_RESOLVE(rsvg, rsvg_handle_get_intrinsic_size_in_pixels);
    RASTIVA_RESOLVE(rsvg, rsvg_handle_render_document);
    RASTIVA_RESOLVE(wmf, wmf_api_create);
    RASTIVA_RESOLVE(wmf, wmf_api_destroy);
    RASTIVA_RESOLVE(wmf, wmf_status_function);
    RASTIVA_RESOLVE(wmf, wmf_mem_open);
    RASTIVA_RESOLVE(wmf, wmf_scan);
    RASTIVA_RESOLVE(wmf, wmf_play);
    RASTIVA_RESOLVE(wmf, wmf_gd_function);
    RASTIVA_RESOLVE(emf, emf2svg);
#undef RASTIVA_RESOLVE
    return l;
}

} // namespace

const TMetafileLibraries& MetafileLibraries()
{
    // The static is initialised once, and thread-safely. If Open throws, it stays uninitialised
    // and the next call tries again.
    static const TMetafileLibraries libraries = Open();
    return libraries;
}
