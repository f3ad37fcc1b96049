// Prelit geometry of two textures with a specular highlight from a normal map
// (CMaterial_MixTABumpSpecular). The prelit light is the second vertex colour.
//   c4-c7   the transposed world-view-projection matrix
//   c12     the light's direction in object space (from the light)
//   c14.x   the bump scale x 0.4
//   c15     the light's diffuse colour
//   c16     the eye in object space
// Texture sets: 0 the base, 1 the second texture, 2 the normal map. The half vector goes to the
// pixel side in tangent space in oT3, the bump scale in oT4.
void vsMain() {
    vec4 position = vec4(inPosition.xyz, 1.0);
    oPos = vec4(dot(c[4], position), dot(c[5], position), dot(c[6], position), dot(c[7], position));
    vec3 n = length(inNormal.xyz) > 0.0 ? normalize(inNormal.xyz) : vec3(0.0, 0.0, 1.0);
    vec3 t = inTangent.xyz - n * dot(n, inTangent.xyz);
    t = length(t) > 0.0 ? normalize(t) : (abs(n.x) < 0.9 ? normalize(cross(n, vec3(1.0, 0.0, 0.0))) : vec3(0.0, 1.0, 0.0));
    vec3 b = cross(n, t);
    vec3 l = -c[12].xyz;
    l = length(l) > 0.0 ? normalize(l) : vec3(0.0, 0.0, 1.0);
    vec3 e = c[16].xyz - inPosition.xyz;
    e = length(e) > 0.0 ? normalize(e) : vec3(0.0, 0.0, 1.0);
    vec3 h = l + e;
    h = length(h) > 0.0 ? normalize(h) : l;
    oT3 = vec4(dot(t, h), dot(b, h), dot(n, h), 0.0);
    oT4 = vec4(c[14].x * 2.5, 0.0, 0.0, 0.0);
    oD0 = inColor1;
    oD1 = vec4(c[15].rgb, inColor0.a);
    oT0 = inTexCoord0;
    oT1 = inTexCoord1;
    oT2 = inTexCoord2;
}
