package cars;
import java.lang.*;
import parts.Engine;

public class Car extends Vehicle implements Drivable {
    static int count = 0;
    float speed = 1.5f;
    String name = "Duster\x41\n";
    int[] gears;

    public Car(int n) { super(); gears = new int[n]; count++; }

    native int honk(int times);

    public float drive(float dt) {
        int i = 0, j = 0x1F;
        char c = 'a';
        for (i = 0; i < gears.length; i++) { gears[i] = i * 2 + j % 3; j >>>= 1; j <<= 2; j >>= 1; }
        do j--; while (j > 0);
        while (i-- > 0) { if (i == 3) continue; else if (i < 1) break; }
        switch (i) { case 1: speed += dt; break; default: speed -= dt / 2.0f; }
        speed = speed > 10.0f ? 10.0f : speed;
        Object o = (Object) this;
        if (o instanceof Car && !(speed != speed) || name == null) return -speed;
        return this.speed + super.weight + system:12r;
    }
}
