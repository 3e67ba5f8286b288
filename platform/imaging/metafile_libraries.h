// The drawing libraries behind WMF and EMF pictures, bound when the first
// metafile is drawn: libwmf's raster device for WMF, emf2svg, librsvg and
// cairo for EMF. Most runs meet no metafile, and loading these libraries and
// the graphics stack under them costs more than the rest of the engine's
// start-up.
#pragma once

// Before the libraries' headers, whose macros would clash with its names.
#include "platform/imaging/byte_reader.h"

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <libwmf/api.h>
#include <libwmf/gd.h>
#include <libwmf/ipa.h>
#include <emf2svg.h>

#include <string>

namespace pvl::imaging {

// Each member has the type of the library function of the same name. WMF
// needs only libwmf's members, EMF only the others.
struct MetafileLibraries {
#define PVL_METAFILE_FUNCTION(name) decltype(&::name) name = nullptr;
#define PVL_WMF_FUNCTIONS(F)                                                                        \
  F(wmf_api_create) F(wmf_api_destroy) F(wmf_mem_open) F(wmf_mem_close) F(wmf_scan)                 \
  F(wmf_display_size) F(wmf_play) F(wmf_gd_function) F(wmf_gd_image_pixels) F(wmf_ipa_bmp_color)
#define PVL_EMF_FUNCTIONS(F)                                                                        \
  F(emf2svg) F(rsvg_handle_new_from_data) F(rsvg_handle_render_document) F(g_error_free)            \
  F(g_object_unref) F(cairo_image_surface_create) F(cairo_surface_status) F(cairo_create)           \
  F(cairo_set_source_rgb) F(cairo_paint) F(cairo_destroy) F(cairo_surface_flush)                    \
  F(cairo_image_surface_get_data) F(cairo_image_surface_get_stride) F(cairo_surface_destroy)
  PVL_WMF_FUNCTIONS(PVL_METAFILE_FUNCTION)
  PVL_EMF_FUNCTIONS(PVL_METAFILE_FUNCTION)
#undef PVL_METAFILE_FUNCTION
};

enum class MetafileKind { kWmf, kEmf };

// Loads the libraries one kind of metafile needs, once per process, and
// binds their functions; nullptr when a library or a function is missing
// (each later call says so again without retrying). The members of the
// other kind may be unbound. The libraries stay loaded: glib types cannot
// go.
const MetafileLibraries* BindMetafileLibraries(MetafileKind kind);

// The functions of every kind bound so far.
const MetafileLibraries& BoundMetafileLibraries();

// Why that kind cannot be drawn: the library that could not be loaded (or
// the function it lacks) and the Debian package that provides it; empty
// when everything is bound.
std::string MetafileLibraryProblem(MetafileKind kind);

}  // namespace pvl::imaging
