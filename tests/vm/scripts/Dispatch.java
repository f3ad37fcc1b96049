// Calls whose receiver changes class from call to call: on array elements, on locals and on
// fields, through more classes than a call site keeps, with arguments whose own classes choose
// the overload, and constructors of several classes from one place.
class Dispatch {
    Animal pet;

    static Animal make(int i) {
        if (i == 0) return new Animal();
        if (i == 1) return new Cat();
        if (i == 2) return new Dog();
        if (i == 3) return new Puppy();
        if (i == 4) return new Cow();
        return new Kitten(i);
    }

    static void main() {
        Animal[] zoo = new Animal[6];
        for (int i = 0; i < 6; i++) zoo[i] = make(i);
        String heard = "";
        for (int i = 0; i < 14; i++) heard = heard + zoo[(i * 7) % 6].sound() + " ";
        Out.print("array " + heard);
        String met = "";
        for (int i = 0; i < 12; i++) met = met + zoo[i % 6].meet(zoo[(i * 5 + 1) % 6]) + " ";
        Out.print("overloads " + met);
        String local = "";
        for (int i = 0; i < 12; i++) {
            Animal a = zoo[(i * 5) % 6];
            local = local + a.legs() + a.sound();
        }
        Out.print("locals " + local);
        Dispatch d = new Dispatch();
        String fed = "";
        for (int i = 0; i < 12; i++) {
            d.pet = zoo[i % 6];
            fed = fed + d.pet.sound() + d.feed(i) + " ";
        }
        Out.print("fields " + fed);
        int sum = 0;
        for (int i = 0; i < 100; i++) sum = sum + zoo[i % 6].legs() * (i % 7) + zoo[i % 5].weight(i, 1.5f);
        Out.print("sum " + sum);
        // More classes at one call than it keeps: the oldest make way, and come back.
        Tag[] tags = new Tag[10];
        tags[0] = new Tag();
        tags[1] = new Tag1();
        tags[2] = new Tag2();
        tags[3] = new Tag3();
        tags[4] = new Tag4();
        tags[5] = new Tag5();
        tags[6] = new Tag6();
        tags[7] = new Tag7();
        tags[8] = new Tag8();
        tags[9] = new Tag9();
        String seen = "";
        int total = 0;
        for (int i = 0; i < 30; i++) {
            int t = tags[(i * 3) % 10].id();
            total = total + t * i;
            if (i < 10) seen = seen + t;
        }
        Out.print("many " + seen + " " + total);
    }

    String feed(int i) {
        return pet.eat(i);
    }
}

class Animal {
    String sound() {
        return "...";
    }

    int legs() {
        return 0;
    }

    String eat(int i) {
        return "food" + i;
    }

    int weight(int i, float f) {
        return i;
    }

    String meet(Animal other) {
        return "animal";
    }

    String meet(Cat other) {
        return "cat!";
    }
}

class Cat extends Animal {
    String sound() {
        return "meow";
    }

    int legs() {
        return 4;
    }

    String meet(Animal other) {
        return "hiss";
    }
}

class Kitten extends Cat {
    int age;

    Kitten(int a) {
        age = a;
    }

    String sound() {
        return "mew" + age;
    }

    int weight(int i, float f) {
        return age + i * 2;
    }
}

class Dog extends Animal {
    String sound() {
        return "woof";
    }

    int legs() {
        return 4;
    }

    String eat(int i) {
        return "bone" + i;
    }
}

class Puppy extends Dog {
    String sound() {
        return "yip";
    }

    String meet(Cat other) {
        return "chase";
    }
}

class Cow extends Animal {
    String sound() {
        return "moo";
    }

    int legs() {
        return 4 + 0;
    }

    int weight(int i, float f) {
        return 500;
    }
}

class Tag {
    int id() {
        return 0;
    }
}

class Tag1 extends Tag {
    int id() {
        return 1;
    }
}

class Tag2 extends Tag {
    int id() {
        return 2;
    }
}

class Tag3 extends Tag {
    int id() {
        return 3;
    }
}

class Tag4 extends Tag {
    int id() {
        return 4;
    }
}

class Tag5 extends Tag {
    int id() {
        return 5;
    }
}

class Tag6 extends Tag {
    int id() {
        return 6;
    }
}

class Tag7 extends Tag {
    int id() {
        return 7;
    }
}

class Tag8 extends Tag {
    int id() {
        return 8;
    }
}

class Tag9 extends Tag {
    int id() {
        return 9;
    }
}
