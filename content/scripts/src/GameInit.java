// What the scripts start with. It shows the engine running: it reads the settings, runs a thread
// of its own that wakes once a frame, keeps a timer going and tells itself of every tick through
// an event, and draws: a camera that chases the player's car, in a viewport over the whole window,
// shows the ground, the crate and two street lamps of "system.rpk", lit by the sun and the lamps'
// lights (their glows and rays), the crate's shadow from the sun on the ground, the effects (a
// smoking chimney, a spark fountain, a trail drawn in a circle on the ground, a seam the torch
// welds), and the background behind them steps through four colours; over them its texts: the
// title, the frame rate, and the car's speed and gear. Escape ends the game, and so does the number
// of frames the setting "init_frames" names (0: no limit). Every ten frames it writes what it
// counted, and the car's speed and gear, to "gameinit.sav". It loads the city of "world.rpk": its
// ground, with the ground's surfaces and road network, and the pedestrians on its pavements, who
// step out of the car's way.
// Everything it shows is in the
// city's world (a view draws its camera's world, and a car collides with its world's ground): the
// yard of "system.rpk" lies on the city's ground, and on it stands the compact car of "cars.rpk"
// with its stock parts on it, which the player drives with the keyboard's default mapping (F and
// V shift, the arrow keys steer, accelerate and brake) and with every game controller, each in the
// default layout of its name.
//
// Traffic: fifty compacts drive the city's roads; they come as cars round the viewer, on the road
// pieces it sees, and are parked again behind it.
//
// The race: two rivals, bots in compacts of their own, race the player once round the block east
// of the start and back over the finish line (see "The race" below).
//
// The mouse moves a cursor over the view that picks what lies under it.
class GameInit extends GameType implements Runnable {
    static int[] palette;
    int frames;
    int timers;
    int events;
    int colour;
    int limit;
    float fogNear;
    float fogFar;
    GroundRef sky = new GroundRef();
    GroundRef city = new GroundRef();
    Viewport view = new Viewport();
    GroundRef ground = new GroundRef();
    RenderRef crate = new RenderRef();
    RenderRef sun = new RenderRef();
    RenderRef leftPost = new RenderRef();
    RenderRef leftLamp = new RenderRef();
    RenderRef rightPost = new RenderRef();
    RenderRef rightLamp = new RenderRef();
    RenderRef chimney = new RenderRef();
    ParticleSystem smoke = new ParticleSystem();
    ParticleSystem sparks = new ParticleSystem();
    RenderRef trail = new RenderRef();
    float trailX;
    float trailZ;
    Welder seam = new Welder();
    Vector3 up = new Vector3(0.0, 1.0, 0.0);
    Text title = new Text();
    Text rate = new Text();
    Text drive = new Text();
    float rateSince;
    int rateFrames;
    Vehicle car = new Vehicle();
    GameRef player = new GameRef();
    GameRef chase = new GameRef();
    int kmh;
    int gear;
    int pads = 2;
    // The race (see startRace).
    int rivalCount = 2;
    int autopilot = 0;
    Vector3[] legs;
    Vehicle[] racers;
    GameRef[] drivers;
    int[] leg;
    float[] finish;
    GameRef finishLine = new GameRef();
    float raceStart;

    GameInit(int id) {
        palette = new int[4];
        palette[0] = 0x203C78;
        palette[1] = 0x1E7846;
        palette[2] = 0x782832;
        palette[3] = 0x786E1E;
        Config settings = Config.current;
        limit = settings.init_frames;
        fogNear = settings.fog_near;
        fogFar = settings.fog_far;
        // Everything here is shown in the city's world, the world of its ground (world.rpk's
        // object 20): the camera that shows it chases the car there.
        city.set(world:20r);
        // The whole city at once: its walk objects, which nothing draws, register its pavements.
        int precache = Config.current.ground_precache;
        Config.current.ground_precache = 1;
        city.load();
        Config.current.ground_precache = precache;
        // The yard of "system.rpk" (its game object 207, merged geometry that the crate's shadow
        // falls on, laid on the city's ground) and its crate (render object 212, made standing
        // 1.2 m lower).
        ground.set(system:207r);
        ground.load();
        ground.setParent(city);
        RenderRef type = new RenderRef();
        type.set(212);
        crate.create(city, type, "crate");
        crate.setMatrix(new Vector3(0.0, 1.2, 0.0), null);
        // The sun (light 240), and a street lamp (222) with its light (241) on either side.
        type.set(240);
        sun.create(city, type, "sun");
        type.set(222);
        leftPost.create(city, type, "lamp_post");
        leftPost.setMatrix(new Vector3(-5.0, 0.0, -9.0), null);
        rightPost.create(city, type, "lamp_post");
        rightPost.setMatrix(new Vector3(5.0, 0.0, -9.0), null);
        type.set(241);
        leftLamp.create(city, type, "lamp_light");
        leftLamp.setMatrix(new Vector3(-5.0, 2.8, -9.0), null);
        rightLamp.create(city, type, "lamp_light");
        rightLamp.setMatrix(new Vector3(5.0, 2.8, -9.0), null);
        // The effects: a lamp post as the chimney with its smoke (251), the spark fountain (252),
        // the trail (253) that the frames draw, and the seam (254) along the ground that the torch
        // welds.
        type.set(222);
        chimney.create(city, type, "chimney");
        chimney.setMatrix(new Vector3(-2.5, 0.0, -7.0), null);
        type.set(251);
        smoke.init(city, type, "smoke");
        type.set(252);
        sparks.init(city, type, "sparks");
        type.set(253);
        trail.lineCreate(city, type);
        trailX = 0.8;
        trailZ = 0.0;
        type.set(254);
        seam.create(city, type, "seam");
        Vector3[] points = new Vector3[5];
        for (int i = 0; i < 5; i = i + 1) points[i] = new Vector3(0.8 + 0.2 * i, 0.03, -2.5);
        seam.addPoints(points, 0.05, up);
        // The texts in the pixel font (232): the title at the top left, the frame rate ending at the
        // top right, and the driving line at the bottom left.
        ResourceRef font = new ResourceRef();
        font.set(232);
        title.create(city, font, -0.97, -0.95);
        title.text = "Velmora";
        title.update();
        rate.create(city, font, 0.97, -0.95);
        rate.changeAlign(0);
        rate.text = "-- fps";
        rate.update();
        drive.create(city, font, -0.97, 0.9);
        drive.changeColor(0xFFFFE080);
        drive.text = "speed -- km/h  gear -";
        drive.update();
        rateSince = System.currentTime();
        view.create(0, 0.0, 0.0, 1.0, 1.0);
        view.activate(0);
        // People on its pavements, shown as the figures of world.rpk's pedestrian type.
        GameRef figure = new GameRef();
        figure.set(world:17r);
        city.addPedestrianType(figure);
        buildCar();
        startTraffic();
        if (autopilot == 0) takeCar();
        startRace();
        makeCursor();
        setEventMask(128 + 16);
        addTimer(0.0, 1);
        Thread t = new Thread(this, "THRD-GAMEINIT");
        t.start();
    }

    // Once a frame, after it is drawn.
    void run() {
        while (1 == 1) {
            Frontend.render.wait();
            frames = frames + 1;
            float now = System.currentTime();
            if (now - rateSince >= 1.0) {
                int fps = (int) ((frames - rateFrames) / (now - rateSince) + 0.5);
                rate.text = "" + fps + " fps";
                rate.update();
                rateSince = now;
                rateFrames = frames;
            }
            effects();
            givePads();
            showDrive();
            raceStep();
            colour = palette[(frames / 30) % 4];
            sky.setFog(colour, fogNear, fogFar);
            int escape = Input.getAxis(0, 1) > 0.5;
            int done = limit > 0 && frames >= limit;
            if (frames % 10 == 0 || escape || done) report();
            if (escape || done) System.exit();
        }
    }

    // The trail's next point on its circle (turned a twenty-fifth of a radian), and the torch a
    // step further along the seam.
    void effects() {
        float x = trailX * 0.9992 - trailZ * 0.04;
        trailZ = trailX * 0.04 + trailZ * 0.9992;
        trailX = x;
        trail.lineAdd(new Vector3(-2.0 + trailX, 0.05, -5.0 + trailZ), up, 0xFFFFD040, 0.12);
        float along = 0.8 + (frames % 200) * 0.004;
        seam.weld(new Vector3(along, 0.3, -2.5), new Vector3(along, -0.3, -2.5), 2.0);
    }

    // The timer: one tick every twentieth of a second of game time.
    void handleEvent(GameRef sender, int kind, int param) {
        if (kind != 128) return;
        timers = timers + 1;
        queueEvent(this, 16, "tick " + param);
        addTimer(0.05, param + 1);
    }

    void handleEvent(GameRef sender, int kind, String text) {
        if (kind == 32 && sender != null && sender.id() == finishLine.id()) crossed();
        if (kind == 16 && text.token(1, " ").intValue() == timers) events = events + 1;
    }

    // The compact of "cars.rpk": made without a script of its own, it makes its stock parts and
    // installs them on itself. It is made below the city's ground, in the ground's world, so that
    // it stands on the ground's faces, and placed anew there on its wheels: at the yard's near
    // end, facing along it (toward -z).
    void buildCar() {
        int pack = System.openLib("cars.rpk");
        if (pack < 0) return;
        GameRef type = new GameRef();
        type.set(pack * 65536 + 401);
        car.create(city, type, "2.5,0,4,0,0,0", "compact");
        car.setPos(new Vector3(2.5, 0.0, 4.0));
        // The people on the pavements step out of its way.
        city.queueEvent(this, 16, "obs_add " + car.id());
    }

    // ---- The player, its chase camera and the driving line ----

    // The player (type 290) takes the car's driver's seat, its keyboard in the default mapping
    // (layout 0); the camera (type 291), made behind the car, chases it and draws into the view,
    // seeing detail four times as far as the settings would.
    void takeCar() {
        if (car.id() == 0) return;
        GameRef type = new GameRef();
        type.set(system:290r);
        player.create(this, type, "", "player");
        type.set(system:291r);
        chase.create(city, type, "2.5,2.2,9.8,0,0,0,0,4,0", "chase_camera");
        player.queueEvent(this, 16, "device 0");
        player.queueEvent(this, 16, "viewport " + view.id());
        player.queueEvent(this, 16, "camera " + chase.id());
        player.queueEvent(this, 16, "controllable " + car.id());
        // After what the player tells it: 6 m from a point 1.5 m above the car's body (behind it,
        // where it starts), looking 4 m ahead of the car; its spring stiff enough to keep up, and a
        // gentle turn (the light camera's own would overshoot within a step).
        int body = car.getInfo(1, 0);
        chase.queueEvent(this, 16, "force 10 3 -1");
        chase.queueEvent(this, 16, "move " + body + " 0,1.5,0 6 0,0,0");
        chase.queueEvent(this, 16, "look " + body + " 0,0.5,-4 0,0,-1 0.02");
    }

    // Every game controller (the devices after the keyboard and the mouse) drives the car too, in
    // the default layout of its name. Asked once a frame: the devices open after GameInit starts.
    void givePads() {
        if (player.id() == 0) return;
        while (pads < 16 && Input.getDeviceName(pads) != null) {
            player.queueEvent(this, 16, "device " + pads);
            pads = pads + 1;
        }
    }

    // The car's speed in km/h and its gear (query 54: 0 neutral, 1 to 6 forward, 7 reverse).
    void showDrive() {
        if (car.id() == 0) return;
        kmh = (int) (Math.sqrt(car.getSpeedSquare()) * 3.6 + 0.5);
        gear = car.getInfo(54, 0);
        String name = "" + gear;
        if (gear == 0) name = "N";
        if (gear == 7) name = "R";
        drive.text = "speed " + kmh + " km/h  gear " + name;
        drive.update();
    }

    // ---- The mouse cursor ----
    // The cursor (type 293) that the player's mouse moves over the view picks what lies under it;
    // with the setting "MouseHelp" its information line names what it picks. Its glyph and line
    // are texts of the city.
    GameRef cursor = new GameRef();

    void makeCursor() {
        if (player.id() == 0) return;
        GameRef type = new GameRef();
        type.set(system:293r);
        cursor.create(city, type, "", "cursor");
        cursor.queueEvent(this, 16, "cursor " + view.id() + " 0 " + city.id());
        cursor.queueEvent(this, 16, "activate " + player.id() + " 0");
    }

    // ---- Traffic ----
    // Compacts of "cars.rpk" on random roads of the city, 1 m from the front axle to the front and
    // 3 m to the back (the cars give their own measures once they come).
    void startTraffic() {
        int pack = System.openLib("cars.rpk");
        if (pack < 0) return;
        GameRef type = new GameRef();
        type.set(pack * 65536 + 401);
        city.addTrafficN(type, 50, 1.0, 3.0, 2.5);
    }

    // ---- The race ----
    // Racers: the player's car and rivalCount rivals, compacts ahead of it on the street's other
    // half, each driven by a bot (type 292) that races the legs of the lap one by one: clockwise
    // round the block east of the start (up the street at x = 0 through the finish line, right
    // along z = -120, down x = 120, back along z = 0) and up x = 0 again; a racer is given its
    // next leg 20 m before the point of the one it drives. The finish line (world.rpk's trigger
    // 51) tells GameInit of every body that comes into it; a racer on its last leg that reaches
    // it finishes: its bot stops and its time, from the start, goes to "race.sav" (the racers'
    // times in order, -1 until they finish). With autopilot 1 a bot drives the player's car too.
    void startRace() {
        legs = new Vector3[4];
        legs[0] = new Vector3(60.0, 0.0, -120.0);
        legs[1] = new Vector3(120.0, 0.0, -60.0);
        legs[2] = new Vector3(60.0, 0.0, 0.0);
        legs[3] = new Vector3(0.0, 0.0, -80.0);
        int count = rivalCount + 1;
        racers = new Vehicle[count];
        drivers = new GameRef[count];
        leg = new int[count];
        finish = new float[count];
        racers[0] = car;
        GameRef type = new GameRef();
        int pack = System.openLib("cars.rpk");
        type.set(pack * 65536 + 401);
        for (int i = 1; i < count; i = i + 1) {
            racers[i] = new Vehicle();
            if (pack < 0) continue;
            // Ahead on the street's other half: they never pass the player's car or its camera.
            float x = -2.5;
            float z = -4.0 - 8.0 * (i - 1);
            racers[i].create(city, type, "" + x + ",0," + z + ",0,0,0", "rival");
            racers[i].setPos(new Vector3(x, 0.0, z));
        }
        type.set(system:292r);
        for (int i = 0; i < count; i = i + 1) {
            finish[i] = -1.0;
            if (racers[i].id() == 0 || (i == 0 && autopilot == 0)) continue;
            drivers[i] = new GameRef();
            drivers[i].create(this, type, "0,1.0", "rival_driver");
            drivers[i].queueEvent(this, 16, "controllable " + racers[i].id());
            drivers[i].queueEvent(this, 16, "control " + racers[i].id());
            // The compact brakes at some 3 m/s2 and grips little: the bot plans for that.
            drivers[i].queueEvent(this, 16, "AI_params 2.5 0.3");
            nextLeg(i);
        }
        raceStart = System.simTime();
        finishLine.set(world:51r);
        addNotification(finishLine, 32, 0, null);
        setEventMask(32);
    }

    void nextLeg(int i) {
        Vector3 p = legs[leg[i]];
        drivers[i].queueEvent(this, 16, "AI_race " + p.x + "," + p.y + "," + p.z + " 0");
    }

    void raceStep() {
        if (racers == null) return;
        for (int i = 0; i < racers.length; i = i + 1) {
            if (drivers[i] == null || leg[i] >= legs.length - 1) continue;
            Vector3 at = racers[i].getPos();
            Vector3 p = legs[leg[i]];
            float dx = at.x - p.x;
            float dz = at.z - p.z;
            if (dx * dx + dz * dz < 400.0) {
                leg[i] = leg[i] + 1;
                nextLeg(i);
            }
        }
    }

    // Something came into the finish line. The event names the line itself (its body is the
    // first of the pair), so the racer is the one on its last leg nearest the line that is at it:
    // within its box across the street, its centre at most a car's length before it.
    void crossed() {
        int best = -1;
        float nearest = 6.0;
        for (int i = 0; i < racers.length; i = i + 1) {
            if (racers[i].id() == 0 || finish[i] >= 0.0 || leg[i] != legs.length - 1) continue;
            Vector3 at = racers[i].getPos();
            float before = at.z + 40.0;
            if (at.x < -8.5 || at.x > 8.5 || before < -1.0 || before >= nearest) continue;
            best = i;
            nearest = before;
        }
        if (best < 0) return;
        finish[best] = System.simTime() - raceStart;
        if (drivers[best] != null) drivers[best].queueEvent(this, 16, "AI_stop");
        File f = new File("race.sav");
        if (f.open(1) == 0) return;
        for (int k = 0; k < racers.length; k = k + 1) f.write(finish[k]);
        f.close();
    }

    // The car's parts that are made (game objects under it), and those on it (part state 1).
    int carParts(int installedOnly) {
        int count = 0;
        if (car.id() == 0) return 0;
        GameRef part = new GameRef();
        ResourceRef child = car.getFirstChild();
        while (child != null) {
            part.set(child);
            int state = part.getInfo(73, 0);
            if (part.getInfo(7, 0) == 9 && (installedOnly == 0 || state == 1)) count = count + 1;
            child = child.getNextChild();
        }
        return count;
    }

    void report() {
        File f = new File("gameinit.sav");
        if (f.open(1) == 0) return;
        Config settings = Config.current;
        f.write(frames);
        f.write(timers);
        f.write(events);
        f.write(colour);
        f.write(settings.video_x);
        f.write(settings.video_y);
        f.write(carParts(0));
        f.write(carParts(1));
        f.write(kmh);
        f.write(gear);
        f.close();
    }
}
