// A base texture lit per pixel from a normal map (CMaterial_TexBump).
//   c4-c7   the transposed world-view-projection matrix
//   c12     the light's direction in object space (from the light)
//   c13.z   the light level that reaches faces turned away
//   c14.x   the bump scale x 0.4
//   c15     the light's diffuse colour
// The light vector goes to the pixel side in tangent space in oT2; oT3 carries c13 and c14.
void vsMain() {
    vec4 position = vec4(inPosition.xyz, 1.0);
    oPos = vec4(dot(c[4], position), dot(c[5], position), dot(c[6], position), dot(c[7], position));
    vec3 n = length(inNormal.xyz) > 0.0 ? normalize(inNormal.xyz) : vec3(0.0, 0.0, 1.0);
    vec3 t = inTangent.xyz - n * dot(n, inTangent.xyz);
    t = length(t) > 0.0 ? normalize(t) : (abs(n.x) < 0.9 ? normalize(cross(n, vec3(1.0, 0.0, 0.0))) : vec3(0.0, 1.0, 0.0));
    vec3 b = cross(n, t);
    vec3 l = -c[12].xyz;
    l = length(l) > 0.0 ? normalize(l) : vec3(0.0, 0.0, 1.0);
    oT2 = vec4(dot(t, l), dot(b, l), dot(n, l), 0.0);
    oT3 = vec4(c[14].x * 2.5, c[13].z, 0.0, 0.0);
    oD0 = vec4(c[15].rgb, 1.0);
    oT0 = inTexCoord0;
    oT1 = inTexCoord1;
}
