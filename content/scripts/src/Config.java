// The game's settings: the engine reads every field below by name ("Config" is made from this
// class at start-up). The values run on any machine: a window of 800 x 600, moderate detail, no
// force feedback.
class Config extends GameType {
    // The settings object of this run, for scripts that read settings.
    static Config current;

    // The data: the oldest executable build it accepts and its version.
    int acceptBuild = 560;
    String version = "v2.1.8";
    // The game type that the scripts start with ("GameInit").
    int init = 80;
    // GameInit ends the game after this many frames; 0: only Escape does.
    int init_frames = 0;

    // Video.
    int video_x = 800;
    int video_y = 600;
    int video_depth = 32;
    int video_windowed = 1;
    float video_gamma = 1.0;

    // Scene.
    int fog_color = 0x8BBAD8;
    float fog_near = 1.5;
    float fog_far = 700.0;
    int shadows = 1;
    int shadow_size = 256;
    float shadow_detail = 0.5;
    float texture_detail = 1.0;
    int texture_size = 4;
    int texture_format = 3;
    float texture_save_quality = 0.9;
    float object_detail = 0.5;
    float object_detail_amp = 1.0;
    float particle_density = 1.0;
    int skidmark_max = 256;

    // Resources: bytes of vertex and texture data, and game objects, between which unloading runs;
    // loads finished per frame; the pool of records refreshed per frame.
    int mem_vertex_max = 16777216;
    int mem_vertex_min = 8388608;
    int mem_texture_max = 67108864;
    int mem_texture_min = 33554432;
    int mem_instance_max = 2048;
    int mem_instance_min = 1024;
    int resource_loadrate = 16;
    int resource_refreshrate = 64;
    int ground_precache = 0;

    // Input and force feedback.
    int ForceFeedBack = 0;
    float FFB_strength = 1.0;
    float FFB_strength_emulated = 1.0;
    int MouseHelp = 0;
    float mouseSensitivity = 1.0;
    float controller_deadzone = 0.05;

    // Sound: 2 takes what the device reports.
    int Sound_3D_HW = 2;
    int Sound_Mix_HW = 2;

    // Cars.
    float external_damage = 1.0;
    float internal_damage = 1.0;
    float deformation = 1.0;
    float engine_inertia_factor = 4.0;
    float wheel_gndfeedback_factor = 2.8;
    float wheel_brake_factor = 4.0;
    float steerhelp_turn = 0.0;
    float esp_steer_scale = 0.0;
    float esp_angvel_scale = 0.25;
    float esp_yaw_allowed = 0.1;
    float esp_brake_level = 2.0;
    float esp_power_level = 2.0;
    float head_move_steer = 1.0;
    float head_move_vel = 1.0;
    float head_move_acc = 1.0;

    // Cameras.
    float camera_AOV = 60.0;  // degrees
    float camera_FOV = 1.0;
    float camera_torque = 1.0;
    float camera_force = 1.0;
    float camera_damping = 1.0;
    float camera_perpdamping = 1.0;
    float camera_max_force = 100.0;
    int camera_nocollision = 0;
    int camera_render = 1;
    float camera_ext_clipplane = 0.5;
    float camera_ext_viewrange = 700.0;
    float camera_int_clipplane = 0.1;
    float camera_int_viewrange = 700.0;
    float camera_look_ahead = 1.0;
    float camera_go_behind = 6.0;
    float camera_go_above = 2.0;
    float camera_distance = 6.0;
    float target_angle_weight = 0.5;

    // The player and the world.
    int player_display = 1;
    float player_damage_multiplier = 1.0;
    float player_change_distance = 5.0;
    float player_change_velocity = 1.0;
    float gravity = 9.81;
    float ground_friction = 1.0;
    float trafficDensity = 0.5;

    Config(int id) {
        current = this;
    }
}
