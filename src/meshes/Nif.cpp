#include "Nif.h"

#include <cstdio>

NifTransform NifTransform::operator*(const NifTransform& in) const {
    NifTransform r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            float s = 0;
            for (int k = 0; k < 3; ++k) s += rotation[i * 3 + k] * in.rotation[k * 3 + j];
            r.rotation[i * 3 + j] = s;
        }
    r.translation = Apply(in.translation);
    r.scale = scale * in.scale;
    return r;
}

std::array<float, 3> NifTransform::Apply(const std::array<float, 3>& p) const {
    std::array<float, 3> r;
    for (int i = 0; i < 3; ++i)
        r[i] = translation[i] +
               scale * (rotation[i * 3] * p[0] + rotation[i * 3 + 1] * p[1] + rotation[i * 3 + 2] * p[2]);
    return r;
}

const char* NifTextureSlotName(NifTextureSlot slot) {
    static const char* const names[] = {"diffuse", "normal", "glow", "height", "environment",
                                        "environment mask", "inner", "specular", "greyscale",
                                        "wrinkles", "displacement", "lighting", "distance", "decal",
                                        "detail", "dark", "gloss", "other"};
    auto i = static_cast<std::size_t>(slot);
    return i < std::size(names) ? names[i] : "other";
}

std::string NifShape::FirstTexture() const {
    if (!materialPath.empty()) return materialPath;
    return textures.empty() ? std::string() : textures.front().path;
}

std::string NifVersionText(std::uint32_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", v >> 24, (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff);
    return buf;
}

std::string ReadNif(std::span<const std::uint8_t>, NifModel& out, const NifFileLookup&) {
    out = NifModel{};
    return "NIF reading is not available yet";
}
